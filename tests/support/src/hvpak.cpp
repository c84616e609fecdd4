// Builds .hvpak bytes in memory: the entries are encoded first (payload, CRC of the decoded
// bytes), then the header, index and name pool are written in front of the payloads.
#include "ks/testsupport/hvpak.hpp"

#include <algorithm>
#include <stdexcept>

#include <zstd.h>

namespace ks::testsupport {

namespace {

ByteVec zstd_compress(const ByteVec& data, bool declare_size) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
    ByteVec out(ZSTD_compressBound(data.size()));
    std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

}  // namespace

ByteVec write_hvpak(std::vector<HvpakEntry> entries, const HvpakOptions& options) {
    if (options.sort)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const HvpakEntry& a, const HvpakEntry& b) { return a.name < b.name; });
    const std::uint64_t count = entries.size();
    const std::uint64_t index_offset = ks::kArchiveHeaderSize;
    const std::uint64_t index_length = count * ks::kArchiveEntrySize;
    const std::uint64_t pool_offset = index_offset + index_length;
    std::uint64_t pool_length = 0;
    for (const auto& e : entries) pool_length += e.name.size();
    const std::uint64_t payload_offset = pool_offset + pool_length;

    ByteWriter w;
    w.text("HVPACK").u8(0).u8(1);
    w.u32(ks::kArchiveVersion).u32(1);
    w.u64(count).u64(index_offset).u64(index_length).u64(payload_offset).u64(pool_offset).u64(pool_length);
    w.u64(0).u32(0).u32(0);

    std::vector<ByteVec> payloads;
    std::uint64_t name_at = 0, at = payload_offset;
    for (const auto& e : entries) {
        ByteVec payload =
            e.compression == ks::Compression::Zstd ? zstd_compress(e.data, e.declare_size) : e.data;
        w.u32(static_cast<std::uint32_t>(name_at)).u16(static_cast<std::uint16_t>(e.name.size()));
        w.u8(static_cast<std::uint8_t>(e.compression)).u8(0);
        w.u64(at).u64(payload.size()).u64(e.data.size()).u32(ks::crc32(e.data)).zeros(20);
        name_at += e.name.size();
        at += payload.size();
        payloads.push_back(std::move(payload));
    }
    for (const auto& e : entries) w.text(e.name);
    for (const auto& p : payloads) w.bytes(p);
    ByteVec out = w.take();
    hvpak_reseal(out);
    return out;
}

void write_hvpak_file(const std::filesystem::path& path, std::vector<HvpakEntry> entries,
                      const HvpakOptions& options) {
    write_file(path, write_hvpak(std::move(entries), options));
}

HvpakEntry stored_entry(std::string name, std::string_view text) {
    return HvpakEntry{std::move(name), to_bytes(text), ks::Compression::Stored, true};
}

HvpakEntry zstd_entry(std::string name, std::string_view text, bool declare_size) {
    return HvpakEntry{std::move(name), to_bytes(text), ks::Compression::Zstd, declare_size};
}

std::size_t hvpak_record_at(std::size_t i) {
    return ks::kArchiveHeaderSize + i * ks::kArchiveEntrySize;
}

std::size_t hvpak_payload_at(const ByteVec& archive, std::size_t i) {
    return static_cast<std::size_t>(
        ks::le64(archive.data() + hvpak_record_at(i) + hvpak_record::kPayloadOffset));
}

void put_u8(ByteVec& bytes, std::size_t at, std::uint8_t v) {
    bytes.at(at) = v;
}
void put_u16(ByteVec& bytes, std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u32(ByteVec& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(ByteVec& bytes, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

void hvpak_reseal(ByteVec& archive) {
    put_u32(archive, hvpak_header::kCrc, ks::crc32(ks::Bytes(archive.data(), 72)));
}

}  // namespace ks::testsupport
