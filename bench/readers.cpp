// Parse throughput of the retail readers on large inputs built by the fixture writers:
// a static mesh of about 10 MB, and a chunk container of about 13 MB (half of its chunks zlib
// streams), parsed and every chunk read. Reported as bytes per second of input. Beside them, the
// inflate of map-like chunks (height fields and tile layers) by the chunk reader and by zlib's
// own `uncompress` on the same streams, reported as bytes per second of output.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

#include "ks/assets/formats/chunk_file.hpp"
#include "ks/assets/formats/msb.hpp"
#include "ks/testsupport/chunk_file.hpp"
#include "ks/testsupport/msb.hpp"

namespace {

const ks::testsupport::ByteVec& big_mesh() {
    static const auto bytes = ks::testsupport::write_msb(ks::testsupport::grid_mesh(16, 128));
    return bytes;
}

const ks::testsupport::ByteVec& big_container() {
    static const auto bytes = [] {
        std::vector<ks::testsupport::ChunkSpec> chunks;
        for (std::uint32_t i = 0; i < 200; ++i) {
            ks::testsupport::ByteVec payload(65536);
            for (std::size_t k = 0; k < payload.size(); ++k)
                payload[k] = static_cast<std::uint8_t>((k * 31 + i) ^ (k >> 7));
            chunks.push_back(i % 2 ? ks::testsupport::zlib_chunk(i, 1, std::move(payload))
                                   : ks::testsupport::plain_chunk(i, 1, std::move(payload)));
        }
        return ks::testsupport::write_chunk_file(ks::testsupport::container(3, std::move(chunks)));
    }();
    return bytes;
}

void BM_MsbParse(benchmark::State& state) {
    const auto& bytes = big_mesh();
    for (auto _ : state) {
        auto mesh = ks::msb::parse(bytes);
        if (!mesh) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(mesh);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MsbParse)->Unit(benchmark::kMillisecond);

void BM_ChunkFileParseAndRead(benchmark::State& state) {
    const auto& bytes = big_container();
    for (auto _ : state) {
        auto file = ks::ChunkFile::parse(bytes);
        if (!file) state.SkipWithError("parse failed");
        std::size_t total = 0;
        for (const auto& d : file->descriptors) {
            auto payload = file->read_chunk(d, bytes);
            if (!payload) state.SkipWithError("read failed");
            total += payload->size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ChunkFileParseAndRead)->Unit(benchmark::kMillisecond);

// Eight map-like chunks of 128 KiB each: smooth height fields with noise, and tile layers of
// runs from a small alphabet, as zlib streams.
struct MapChunks {
    ks::testsupport::ByteVec file;
    std::size_t inflated = 0;
};

const MapChunks& map_chunks() {
    static const MapChunks chunks = [] {
        std::mt19937 rng(11);
        std::vector<ks::testsupport::ChunkSpec> specs;
        MapChunks out;
        for (std::uint32_t i = 0; i < 8; ++i) {
            ks::testsupport::ByteVec payload(128 * 1024);
            if (i % 2 == 0) {
                for (std::size_t k = 0; k + 1 < payload.size(); k += 2) {
                    const std::size_t x = (k / 2) % 256, y = (k / 2) / 256;
                    const auto h = static_cast<std::uint16_t>(2000 + 3 * x + 5 * y + rng() % 7);
                    payload[k] = static_cast<std::uint8_t>(h);
                    payload[k + 1] = static_cast<std::uint8_t>(h >> 8);
                }
            } else {
                std::uint8_t tile = 1;
                for (std::size_t k = 0; k < payload.size(); ++k) {
                    if (rng() % 23 == 0) tile = static_cast<std::uint8_t>(1 + rng() % 9);
                    payload[k] = tile;
                }
            }
            out.inflated += payload.size();
            specs.push_back(ks::testsupport::zlib_chunk(i, 1, std::move(payload)));
        }
        out.file = ks::testsupport::write_chunk_file(ks::testsupport::container(3, std::move(specs)));
        return out;
    }();
    return chunks;
}

void BM_MapChunkInflate(benchmark::State& state) {
    const auto& chunks = map_chunks();
    auto file = ks::ChunkFile::parse(chunks.file);
    if (!file) return state.SkipWithError("parse failed");
    for (auto _ : state) {
        for (const auto& d : file->descriptors) {
            auto payload = file->read_chunk(d, chunks.file);
            if (!payload) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(payload);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunks.inflated));
}
BENCHMARK(BM_MapChunkInflate)->Unit(benchmark::kMicrosecond);

// The same streams through zlib's one-call `uncompress` into buffers of the declared sizes.
void BM_MapChunkZlibUncompress(benchmark::State& state) {
    const auto& chunks = map_chunks();
    auto file = ks::ChunkFile::parse(chunks.file);
    if (!file) return state.SkipWithError("parse failed");
    for (auto _ : state) {
        for (const auto& d : file->descriptors) {
            const std::uint8_t* in = chunks.file.data() + d.offset;
            ks::testsupport::ByteVec out(d.unpacked_size);
            uLongf size = static_cast<uLongf>(out.size());
            if (uncompress(out.data(), &size, in, static_cast<uLong>(d.stored_size)) != Z_OK)
                state.SkipWithError("uncompress failed");
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunks.inflated));
}
BENCHMARK(BM_MapChunkZlibUncompress)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
