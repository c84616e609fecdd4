// Benchmarks of the .hvpak reader: opening a 100,000-entry archive, and reading 4 MiB stored and
// Zstandard entries, beside a plain memcpy of the same bytes and a plain ZSTD_decompress of the
// same stream, so that the cost of the archive layer (positioned read, CRC-32) is visible.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstring>
#include <random>

#include "ks/assets/archive/archive.hpp"
#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/archive/vfs.hpp"
#include "ks/testsupport/hvpak.hpp"

namespace {

namespace ts = ks::testsupport;

ts::ByteVec sample(std::size_t n) {
    std::mt19937 rng(7);
    ts::ByteVec out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((rng() % 16) + (i / 4096) % 8);
    return out;
}

struct Fixture {
    ts::TempDir dir;
    std::filesystem::path many = dir / "many.hvpak";
    std::filesystem::path data = dir / "data.hvpak";
    ts::ByteVec payload = sample(4 << 20);
    Fixture() {
        std::vector<ts::HvpakEntry> entries;
        entries.reserve(100'000);
        for (int i = 0; i < 100'000; ++i)
            entries.push_back(ts::stored_entry("textures/units/unit_" + std::to_string(i) + ".dds", "x"));
        ts::write_hvpak_file(many, std::move(entries));
        ts::write_hvpak_file(data, {ts::HvpakEntry{"stored.bin", payload, ks::Compression::Stored},
                                    ts::HvpakEntry{"zstd.bin", payload, ks::Compression::Zstd, true}});
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpenManyEntries(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto a = ks::Archive::open(f.many);
        if (!a) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_OpenManyEntries)->Unit(benchmark::kMillisecond);

// Open plus indexing every entry into a fresh virtual file index, as the install mount does.
void BM_MountManyEntries(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        ks::Vfs vfs;
        auto mounted = vfs.mount_archive_file(f.many, "");
        if (!std::holds_alternative<ks::MountedAt>(mounted)) state.SkipWithError("mount failed");
        benchmark::DoNotOptimize(vfs);
    }
    state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_MountManyEntries)->Unit(benchmark::kMillisecond);

void BM_VfsReadIndexed(benchmark::State& state) {
    ks::Vfs vfs;
    vfs.mount_archive_file(fixture().many, "");
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vfs.read("Textures\\Units\\Unit_" + std::to_string(i) + ".DDS"));
        i = (i + 7919) % 100'000;
    }
}
BENCHMARK(BM_VfsReadIndexed);

void BM_FindManyEntries(benchmark::State& state) {
    auto a = *ks::Archive::open(fixture().many);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.find("Textures\\Units\\Unit_" + std::to_string(i) + ".DDS"));
        i = (i + 7919) % 100'000;
    }
}
BENCHMARK(BM_FindManyEntries);

void read_entry(benchmark::State& state, const char* name) {
    auto& f = fixture();
    auto a = *ks::Archive::open(f.data);
    for (auto _ : state) {
        auto bytes = a.read(name);
        if (!bytes) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload.size()));
}

void BM_ReadStored(benchmark::State& state) {
    read_entry(state, "stored.bin");
}
void BM_ReadZstd(benchmark::State& state) {
    read_entry(state, "zstd.bin");
}
BENCHMARK(BM_ReadStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadZstd)->Unit(benchmark::kMillisecond);

// The floor a stored read is measured against: copying the entry's bytes into a fresh buffer.
void BM_Memcpy(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        ts::ByteVec out(f.payload.size());
        std::memcpy(out.data(), f.payload.data(), out.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The same compressed bytes, decoded from memory with nothing around it.
void BM_PlainZstdDecompress(benchmark::State& state) {
    auto& f = fixture();
    auto a = *ks::Archive::open(f.data);
    const ks::ArchiveEntry* e = a.find("zstd.bin");
    ts::ByteVec file = ts::read_file(f.data);
    ts::ByteVec compressed(file.begin() + static_cast<std::ptrdiff_t>(e->payload_offset),
                           file.begin() + static_cast<std::ptrdiff_t>(e->payload_offset + e->stored_size));
    for (auto _ : state) {
        ts::ByteVec out(f.payload.size());
        std::size_t n = ZSTD_decompress(out.data(), out.size(), compressed.data(), compressed.size());
        if (ZSTD_isError(n)) state.SkipWithError("decompress failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.payload.size()));
}
BENCHMARK(BM_PlainZstdDecompress)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
