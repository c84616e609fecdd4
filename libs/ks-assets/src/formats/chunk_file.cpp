// The chunk container: header and descriptor walk, payload bounds, zlib in both directions.
//
// Parsing touches only the 20-byte header and the descriptors; each descriptor's payload is
// skipped over by its stored size, so a cut payload is found at parse time and a parsed file's
// payloads always lie inside the bytes it was parsed from.
//
// Inflating first decodes the whole stream in one call (libdeflate) into a buffer of the
// declared size, or, without one, into buffers that double from a guess up to the 256 MiB
// bound. Only a stream that this cannot settle (corrupt, cut, or of another size than
// declared) goes through zlib's streaming inflate, whose output grows as the stream produces
// bytes and which measures a stream that would produce more (without keeping the bytes), so
// the message can say how much it held. A declared size is trusted for an allocation only up to
// a plausible multiple of the stored bytes; beyond that the streaming path grows the output.
#include "ks/assets/formats/chunk_file.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

namespace ks {
namespace {

KsError inflate_context(KsError e, const ChunkDescriptor& desc) {
    return std::move(e).withf("chunk 0x{:08x} (version {}) payload", desc.key, desc.version);
}

// One inflate step over the whole input; feeds input in pieces that fit zlib's 32-bit counters.
struct Inflater {
    z_stream zs{};
    std::uint64_t in_left = 0;
    bool ok = false;

    explicit Inflater(Bytes in) {
        ok = inflateInit(&zs) == Z_OK;
        zs.next_in = const_cast<Bytef*>(in.data());
        in_left = in.size();
    }
    ~Inflater() {
        if (ok) inflateEnd(&zs);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Inflates into [out, out + room); answers zlib's code and the bytes produced.
    int step(std::uint8_t* out, std::uint64_t room, std::uint64_t& produced) {
        if (zs.avail_in == 0 && in_left > 0) {
            const auto feed = static_cast<uInt>(std::min<std::uint64_t>(in_left, 1u << 30));
            zs.avail_in = feed;
            in_left -= feed;
        }
        const auto avail = static_cast<uInt>(std::min<std::uint64_t>(room, 1u << 30));
        zs.next_out = out;
        zs.avail_out = avail;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        produced = avail - zs.avail_out;
        return rc;
    }
};

// A whole-buffer decompressor per thread: reads on many threads never share one.
libdeflate_decompressor* thread_inflater() {
    struct Holder {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~Holder() { libdeflate_free_decompressor(d); }
    };
    thread_local Holder holder;
    return holder.d;
}

// The most output a whole-buffer decode allocates for `stored` bytes of stream; a declared size
// above it (a lying descriptor costs no more than this) leaves the work to the streaming path.
std::uint64_t plausible_size(std::uint64_t stored) {
    return stored * 64 + (std::uint64_t{1} << 20);
}

// The whole stream decoded in one call: into the declared size, or without one into buffers
// doubling from a guess up to the bound. None when that cannot settle it (a corrupt or cut
// stream, another size than declared, more than the bound): the streaming inflate then finds
// out what is wrong and says so.
std::optional<ByteBuf> inflate_whole(Bytes in, std::uint64_t declared) {
    libdeflate_decompressor* d = thread_inflater();
    if (d == nullptr) return std::nullopt;
    const std::uint64_t most = std::min(kChunkInflateBound, plausible_size(in.size()));
    if (declared > most) return std::nullopt;
    std::uint64_t room =
        declared != 0 ? declared : std::min(most, std::max<std::uint64_t>(in.size() * 4, 65536));
    while (true) {
        ByteBuf out(static_cast<std::size_t>(room));
        std::size_t got = 0;
        const libdeflate_result rc =
            libdeflate_zlib_decompress(d, in.data(), in.size(), out.data(), out.size(), &got);
        if (rc == LIBDEFLATE_SUCCESS) {
            if (declared != 0 && got != declared) return std::nullopt;
            out.resize(got);
            return out;
        }
        if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || declared != 0 || room >= most) return std::nullopt;
        room = std::min(most, room * 2);
    }
}

// Inflates a stored payload. `declared` is 0 when the descriptor names no size; the output
// never grows past the declared size (or the bound), whatever the stream holds.
Result<ByteBuf> inflate_payload(Bytes in, std::uint64_t declared, const ChunkDescriptor& desc) {
    if (auto whole = inflate_whole(in, declared)) return std::move(*whole);
    const std::uint64_t cap = declared != 0 ? declared : kChunkInflateBound;
    Inflater inf(in);
    if (!inf.ok)
        return fail(inflate_context(KsError(ErrorKind::Internal, "zlib inflate could not start"), desc));
    auto broken = [&] {
        return fail(inflate_context(KsError(ErrorKind::Parse, "zlib stream did not inflate"), desc));
    };

    ByteBuf out(static_cast<std::size_t>(
        std::min<std::uint64_t>(cap, std::max<std::uint64_t>(in.size() * 4, 65536))));
    std::uint64_t produced = 0;
    bool ended = false;
    while (produced < cap) {
        if (produced == out.size())
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, out.size() * 2)));
        std::uint64_t got = 0;
        const int rc = inf.step(out.data() + produced, out.size() - produced, got);
        produced += got;
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (rc != Z_OK) return broken();  // a corrupt stream, or one cut short (Z_BUF_ERROR)
    }
    if (!ended) {
        // The output is full but the stream goes on: measure how much more it holds.
        std::array<std::uint8_t, 16384> scratch{};
        std::uint64_t more = 0;
        while (true) {
            std::uint64_t got = 0;
            const int rc = inf.step(scratch.data(), scratch.size(), got);
            more += got;
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK) {
                if (more == 0) return broken();
                break;
            }
            if (declared == 0 && more > 0) break;
            if (more > kChunkInflateBound) break;
        }
        if (more > 0 && declared == 0)
            return fail(inflate_context(
                KsError(ErrorKind::Limit,
                        fmt::format("zlib stream exceeds the {}-byte bound and declares no size",
                                    kChunkInflateBound)),
                desc));
        if (more > 0) produced += more;
    }
    if (declared != 0 && produced != declared)
        return fail(inflate_context(
            KsError(ErrorKind::Parse,
                    fmt::format("zlib stream inflated to {} bytes, the descriptor declares {}", produced,
                                declared)),
            desc));
    out.resize(static_cast<std::size_t>(produced));
    return out;
}

Result<Bytes> payload_span(const ChunkDescriptor& desc, Bytes bytes) {
    const std::uint64_t start = desc.offset;
    const std::uint64_t end = start + desc.stored_size;  // offset < 2^63, no overflow
    if (start > bytes.size() || end > bytes.size())
        return fail(ErrorKind::Parse,
                    "chunk 0x{:08x} payload [0x{:x}..0x{:x}) is outside the {} bytes offered", desc.key,
                    start, end, bytes.size());
    return bytes.subspan(static_cast<std::size_t>(start), desc.stored_size);
}

}  // namespace

Result<ChunkFile> ChunkFile::parse(Bytes bytes) {
    if (bytes.size() < kChunkFileHeaderSize)
        return fail(ErrorKind::Parse, "chunkfile is {} bytes, a header is {}", bytes.size(),
                    kChunkFileHeaderSize);
    ChunkFile file;
    file.magic = le32(bytes.data());
    if (file.magic != kChunkFileMagic)
        return fail(ErrorKind::Parse, "chunkfile magic 0x{:08x} is not 0x{:08x}", file.magic,
                    kChunkFileMagic);
    file.container_version = le32(bytes.data() + 4);
    if (file.container_version < 2 || file.container_version > 4)
        return fail(ErrorKind::Parse,
                    "chunkfile version {} is not 2, 3 or 4 (the engine's error 9: bad version)",
                    file.container_version);
    file.header_word_8 = le32(bytes.data() + 8);
    file.file_type = le32(bytes.data() + 12);
    file.header_word_16 = le32(bytes.data() + 16);

    ByteReader r(bytes);
    (void)r.seek(kChunkFileHeaderSize);
    const bool v2 = file.container_version == 2;
    while (!r.at_end()) {
        const std::uint64_t at = r.pos();
        const std::size_t index = file.descriptors.size();
        auto head = r.take(file.descriptor_size());
        if (!head)
            return fail(std::move(head.error()).withf("chunkfile descriptor {} at offset 0x{:x}", index, at));
        const std::uint8_t* d = head->data();
        ChunkDescriptor desc;
        if (v2) {
            desc.key = le16(d);
            desc.extra = le16(d + 2);
        } else {
            desc.key = le32(d);
        }
        desc.flags = le16(d + 4);
        desc.stored_size = le32(d + 6);
        desc.version = le16(d + 10);
        if (!v2) desc.unpacked_size = le32(d + 12);
        desc.offset = r.pos();
        if (auto skip = r.take(desc.stored_size); !skip)
            return fail(std::move(skip.error())
                            .withf("chunkfile chunk 0x{:08x} payload of descriptor {} at offset 0x{:x}",
                                   desc.key, index, at));
        file.descriptors.push_back(desc);
    }
    return file;
}

std::optional<std::uint64_t> ChunkFile::find_nested(Bytes bytes) {
    const std::uint64_t limit = std::min<std::uint64_t>(bytes.size(), 4096);
    for (std::uint64_t i = 0; i + 4 <= limit; ++i) {
        if (bytes.size() - i < 8) break;
        if (le32(bytes.data() + i) != kChunkFileMagic) continue;
        const std::uint32_t version = le32(bytes.data() + i + 4);
        if (version == 2 || version == 3) return i;
    }
    return std::nullopt;
}

Result<ByteBuf> ChunkFile::read_chunk(const ChunkDescriptor& desc, Bytes bytes) const {
    auto stored = payload_span(desc, bytes);
    if (!stored) return fail(std::move(stored.error()));
    if (!desc.compressed()) return ByteBuf(stored->begin(), stored->end());
    if (desc.unpacked_size > kChunkInflateBound)
        return fail(inflate_context(
            KsError(ErrorKind::Limit, fmt::format("declares {} inflated bytes, above the {}-byte bound",
                                                  desc.unpacked_size, kChunkInflateBound)),
            desc));
    return inflate_payload(*stored, desc.unpacked_size, desc);
}

Result<ByteBuf> ChunkFile::read_chunk_at(std::uint64_t index, Bytes bytes) const {
    if (index >= descriptors.size())
        return fail(ErrorKind::Parse, "no chunk at index {} ({} chunks)", index, descriptors.size());
    return read_chunk(descriptors[static_cast<std::size_t>(index)], bytes);
}

Result<ByteBuf> ChunkFile::stored_bytes(const ChunkDescriptor& desc, Bytes bytes) {
    auto stored = payload_span(desc, bytes);
    if (!stored) return fail(std::move(stored.error()));
    return ByteBuf(stored->begin(), stored->end());
}

Result<ByteBuf> ChunkFile::set_payload(std::uint64_t index, Bytes payload) {
    if (index >= descriptors.size())
        return fail(ErrorKind::Parse, "no chunk at index {} ({} chunks)", index, descriptors.size());
    if (payload.size() > std::numeric_limits<std::uint32_t>::max())
        return fail(ErrorKind::Limit, "payload is larger than a chunk can record");
    ChunkDescriptor& desc = descriptors[static_cast<std::size_t>(index)];
    ByteBuf stored;
    if (desc.compressed()) {
        uLongf size = compressBound(static_cast<uLong>(payload.size()));
        stored.resize(size);
        const int rc = compress2(stored.data(), &size, payload.data(), static_cast<uLong>(payload.size()), 6);
        if (rc != Z_OK) return fail(ErrorKind::Internal, "zlib: compression failed ({})", rc);
        stored.resize(size);
        if (stored.size() > std::numeric_limits<std::uint32_t>::max())
            return fail(ErrorKind::Limit, "payload is larger than a chunk can record");
    } else {
        stored.assign(payload.begin(), payload.end());
    }
    desc.unpacked_size = static_cast<std::uint32_t>(payload.size());
    desc.stored_size = static_cast<std::uint32_t>(stored.size());
    return stored;
}

std::uint64_t ChunkFile::push_chunk(std::uint32_t key, std::uint16_t version) {
    ChunkDescriptor desc;
    desc.key = key;
    desc.version = version;
    descriptors.push_back(desc);
    return descriptors.size() - 1;
}

ByteBuf ChunkFile::write(const std::vector<ByteBuf>& stored_payloads) const {
    const std::size_t count = std::min(descriptors.size(), stored_payloads.size());
    std::uint64_t total = kChunkFileHeaderSize;
    for (std::size_t i = 0; i < count; ++i) total += descriptor_size() + stored_payloads[i].size();
    ByteBuf out;
    out.reserve(static_cast<std::size_t>(total));
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(magic);
    put32(container_version);
    put32(header_word_8);
    put32(file_type);
    put32(header_word_16);
    const bool v2 = container_version == 2;
    for (std::size_t i = 0; i < count; ++i) {
        const ChunkDescriptor& d = descriptors[i];
        const ByteBuf& payload = stored_payloads[i];
        const auto stored = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(payload.size(), std::numeric_limits<std::uint32_t>::max()));
        if (v2) {
            put16(static_cast<std::uint16_t>(d.key & 0xFFFFu));
            put16(d.extra);
        } else {
            put32(d.key);
        }
        put16(d.flags);
        put32(stored);
        put16(d.version);
        if (!v2) put32(d.unpacked_size);
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

}  // namespace ks
