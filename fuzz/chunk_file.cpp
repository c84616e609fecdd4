// Fuzzes the chunk container: parse, read (inflate) every chunk, and write the stored payloads
// back, which must give the input again byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ks/assets/formats/chunk_file.hpp"
#include "ks/testsupport/chunk_file.hpp"
#include "ks/testsupport/map.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    ByteVec big(3000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 7);
    return {
        write_chunk_file(container(3, {plain_chunk(0x00010002, 1, {1, 2, 3}), zlib_chunk(0x35, 4, big)})),
        write_chunk_file(container(2, {zlib_chunk(7, 1, big), plain_chunk(8, 2, {})})),
        write_chunk_file(container(4, {plain_chunk(0x1F40, 1, {9})})),
        sample_map(3, 4),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    auto file = ks::ChunkFile::parse(bytes);
    (void)ks::ChunkFile::find_nested(bytes);
    if (!file) return 0;
    std::vector<ks::ByteBuf> stored;
    for (std::size_t i = 0; i < file->descriptors.size(); ++i) {
        (void)file->read_chunk_at(i, bytes);
        auto s = ks::ChunkFile::stored_bytes(file->descriptors[i], bytes);
        if (!s) std::abort();  // parse guarantees every payload lies inside the bytes
        stored.push_back(std::move(*s));
    }
    const ks::ByteBuf again = file->write(stored);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    return 0;
}
