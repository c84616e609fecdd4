#include "ks/testsupport/chunk_file.hpp"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace ks::testsupport {

ByteVec zlib_compress(std::span<const std::uint8_t> bytes, int level) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    ByteVec out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), level) != Z_OK)
        throw std::runtime_error("zlib_compress failed");
    out.resize(size);
    return out;
}

ByteVec zlib_zeros(std::uint64_t count) {
    z_stream zs{};
    if (deflateInit(&zs, 1) != Z_OK) throw std::runtime_error("zlib_zeros failed");
    static const std::vector<std::uint8_t> zeros(1 << 20, 0);
    ByteVec out;
    std::vector<std::uint8_t> buf(1 << 16);
    int rc = Z_OK;
    do {
        const std::uint64_t piece = std::min<std::uint64_t>(count, zeros.size());
        count -= piece;
        zs.next_in = const_cast<Bytef*>(zeros.data());
        zs.avail_in = static_cast<uInt>(piece);
        const int flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = buf.data();
            zs.avail_out = static_cast<uInt>(buf.size());
            rc = deflate(&zs, flush);
            out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    } while (count > 0);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("zlib_zeros did not finish");
    return out;
}

ByteVec write_chunk_file(const ContainerSpec& spec) {
    ByteWriter w;
    w.u32(0xDD72DD12u).u32(spec.version).u32(spec.word8).u32(spec.file_type).u32(spec.word16);
    for (const auto& c : spec.chunks) {
        const ByteVec stored = c.zlib ? zlib_compress(c.payload) : c.payload;
        const std::uint16_t flags = static_cast<std::uint16_t>(c.extra_flags | (c.zlib ? 1u : 0u));
        if (spec.version == 2) {
            w.u16(static_cast<std::uint16_t>(c.key)).u16(c.extra);
        } else {
            w.u32(c.key);
        }
        w.u16(flags).u32(static_cast<std::uint32_t>(stored.size())).u16(c.version);
        if (spec.version != 2) w.u32(c.unpacked_size.value_or(static_cast<std::uint32_t>(c.payload.size())));
        w.bytes(stored);
    }
    return w.take();
}

ChunkSpec plain_chunk(std::uint32_t key, std::uint16_t version, ByteVec payload) {
    ChunkSpec c;
    c.key = key;
    c.version = version;
    c.payload = std::move(payload);
    return c;
}

ChunkSpec zlib_chunk(std::uint32_t key, std::uint16_t version, ByteVec payload) {
    ChunkSpec c = plain_chunk(key, version, std::move(payload));
    c.zlib = true;
    return c;
}

ContainerSpec container(std::uint32_t version, std::vector<ChunkSpec> chunks) {
    ContainerSpec spec;
    spec.version = version;
    spec.chunks = std::move(chunks);
    return spec;
}

}  // namespace ks::testsupport
