// Parse throughput of the retail readers on large inputs built by the fixture writers:
// a static mesh of about 10 MB, and a chunk container of about 13 MB (half of its chunks zlib
// streams), parsed and every chunk read. Reported as bytes per second of input.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
