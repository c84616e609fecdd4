// The .hvpak reader.
//
// Opening reads three regions with one seek and one read each (header, index, name pool) and
// validates everything a later read relies on: the header checksum, that every region lies
// inside the file, and for every entry its name (length, pool bounds, UTF-8), the sort order
// and that its payload lies inside the file. All buffers are sized from header fields that have
// already been checked against the file length, so a hostile header cannot make the reader
// allocate more than the file holds.
//
// The file stays open for the archive's lifetime and every read is a positioned read of it
// (no seek, no shared position), so the opened Archive is immutable and needs no lock. Stored
// entries are read in pieces whose CRC-32 is taken while they are still in the cache. Zstandard
// entries are decoded in one call bounded by the recorded size; every decoded entry is checked
// against its recorded size and CRC-32, also when it is streamed. The CRC-32 is ISA-L's: its
// carry-less multiply form over 512-bit registers runs at several times the speed of the
// 128-bit forms, which a stored read would otherwise spend most of its time in.
#include "ks/assets/archive/archive.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <isa-l/crc.h>
#include <zstd.h>

#include "file_io.hpp"
#include "text/unicode_text.hpp"

namespace ks {
namespace {

using Err = ArchiveError;
using K = ArchiveError::Kind;

constexpr std::array<std::uint8_t, 8> kMagic = {'H', 'V', 'P', 'A', 'C', 'K', 0x00, 0x01};

template <typename... Args>
tl::unexpected<ArchiveError> archive_fail(K kind, fmt::format_string<Args...> f, Args&&... args) {
    return tl::unexpected(ArchiveError(kind, fmt::format(f, std::forward<Args>(args)...)));
}

std::string hex32(std::uint32_t v) {
    return fmt::format("0x{:08x}", v);
}

// Reads one region of the archive file completely into a fresh buffer.
ArchiveResult<ByteBuf> read_region(std::FILE* f, std::uint64_t offset, std::uint64_t length) {
    std::string error;
    ByteBuf buf(length);
    if (!fileio::read_exact_at(f, offset, buf.data(), buf.size(), error))
        return archive_fail(K::Malformed, "index at {}: {}", offset, error);
    return buf;
}

// Stored bytes are read and checksummed in pieces of this size.
constexpr std::size_t kReadPiece = 256 * 1024;

// One index record as stored, before its name is resolved.
struct RawEntry {
    std::uint32_t name_offset = 0;
    std::uint16_t name_length = 0;
    Compression compression = Compression::Stored;
    std::uint64_t payload_offset = 0;
    std::uint64_t stored_size = 0;
    std::uint64_t original_size = 0;
    std::uint32_t crc32 = 0;
};

ArchiveResult<RawEntry> read_index_entry(Bytes index, std::uint64_t at) {
    if (at > index.size() || index.size() - at <= 6)
        return archive_fail(K::Malformed, "entry record at {} is cut", at);
    std::uint8_t comp = index[at + 6];
    if (comp > 1) return archive_fail(K::Malformed, "entry record at {}: compression {} unknown", at, comp);
    RawEntry raw;
    raw.compression = static_cast<Compression>(comp);
    struct Field {
        const char* name;
        std::uint64_t offset;
        std::uint64_t size;
    };
    static constexpr Field kFields[] = {{"name offset", 0, 4},    {"name length", 4, 2},
                                        {"payload offset", 8, 8}, {"stored size", 16, 8},
                                        {"original size", 24, 8}, {"entry crc", 32, 4}};
    for (const auto& field : kFields)
        if (at + field.offset + field.size > index.size())
            return archive_fail(K::Malformed, "{} is past the end of the file", field.name);
    const std::uint8_t* p = index.data() + at;
    raw.name_offset = le32(p);
    raw.name_length = le16(p + 4);
    raw.payload_offset = le64(p + 8);
    raw.stored_size = le64(p + 16);
    raw.original_size = le64(p + 24);
    raw.crc32 = le32(p + 32);
    return raw;
}

ArchiveResult<std::string> entry_name(Bytes pool, const RawEntry& raw) {
    if (raw.name_length == 0 || raw.name_length > kArchiveMaxNameLength)
        return archive_fail(K::BadName, "length {}", raw.name_length);
    std::uint64_t start = raw.name_offset, end = start + raw.name_length;
    if (end > pool.size()) return archive_fail(K::BadName, "{}..{} is past the pool", start, end);
    std::string name(reinterpret_cast<const char*>(pool.data() + start), raw.name_length);
    if (auto fault = unicode::first_utf8_fault(name))
        return archive_fail(K::BadName, "not UTF-8: {}", unicode::describe(*fault));
    return name;
}

ArchiveResult<std::vector<ArchiveEntry>> read_index(const Header& header, Bytes index, Bytes pool,
                                                    std::uint64_t file_len) {
    std::vector<ArchiveEntry> entries;
    entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(header.entry_count, 1'048'576)));
    for (std::uint64_t i = 0; i < header.entry_count; ++i) {
        if (i > UINT64_MAX / kArchiveEntrySize) return archive_fail(K::Malformed, "record offset overflows");
        auto raw = read_index_entry(index, i * kArchiveEntrySize);
        if (!raw) return tl::unexpected(std::move(raw.error()));
        auto name = entry_name(pool, *raw);
        if (!name) return tl::unexpected(std::move(name.error()));
        if (!entries.empty() && !(entries.back().name < *name))
            return archive_fail(K::Malformed, "the index is not sorted at '{}'", *name);
        if (raw->original_size > kArchiveMaxEntryBytes)
            return archive_fail(K::Limit, "entry '{}' is {} bytes, the ceiling is {}", *name,
                                raw->original_size, kArchiveMaxEntryBytes);
        if (raw->payload_offset > UINT64_MAX - raw->stored_size)
            return archive_fail(K::Malformed, "entry '{}' overflows", *name);
        std::uint64_t end = raw->payload_offset + raw->stored_size;
        if (end > file_len)
            return archive_fail(K::Malformed, "entry '{}' ends at {}, the file is {} bytes", *name, end,
                                file_len);
        if (raw->compression == Compression::Stored && raw->stored_size != raw->original_size)
            return archive_fail(K::Malformed, "stored entry '{}' is {} bytes for {} recorded", *name,
                                raw->stored_size, raw->original_size);
        entries.push_back(ArchiveEntry{std::move(*name), raw->compression, raw->stored_size,
                                       raw->original_size, raw->crc32, raw->payload_offset});
    }
    return entries;
}

// A decompression context per thread: reads on many threads never share one.
ZSTD_DCtx* thread_dctx() {
    struct Holder {
        ZSTD_DCtx* ctx = ZSTD_createDCtx();
        ~Holder() { ZSTD_freeDCtx(ctx); }
    };
    thread_local Holder holder;
    return holder.ctx;
}

// Decodes one Zstandard entry into at most `capacity` bytes. A stream that declares more than
// the capacity is refused before decoding.
ArchiveResult<ByteBuf> decode_zstd(const ArchiveEntry& entry, Bytes stored) {
    std::uint64_t capacity = entry.original_size;
    unsigned long long declared = ZSTD_getFrameContentSize(stored.data(), stored.size());
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR) {
        if (declared > capacity)
            return archive_fail(K::Corrupt,
                                "entry '{}': zstd: the stream declares {} bytes, more than the {} recorded",
                                entry.name, declared, capacity);
        capacity = declared;
    }
    ZSTD_DCtx* dctx = thread_dctx();
    if (!dctx) return archive_fail(K::Corrupt, "entry '{}': zstd: {}", entry.name, "cannot create a decoder");
    // A buffer far larger than the compressed bytes could explain is taken uninitialised and only
    // what the decoder writes is kept, so a lying size costs address space, not memory.
    const std::uint64_t plausible = stored.size() * 64 + (std::uint64_t{1} << 20);
    std::size_t got;
    ByteBuf out;
    if (capacity <= plausible) {
        out.resize(static_cast<std::size_t>(capacity));
        got = ZSTD_decompressDCtx(dctx, out.data(), out.size(), stored.data(), stored.size());
        if (!ZSTD_isError(got)) out.resize(got);
    } else {
        auto tmp = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity));
        got = ZSTD_decompressDCtx(dctx, tmp.get(), static_cast<std::size_t>(capacity), stored.data(),
                                  stored.size());
        if (!ZSTD_isError(got)) out.assign(tmp.get(), tmp.get() + got);
    }
    if (ZSTD_isError(got))
        return archive_fail(K::Corrupt, "entry '{}': zstd: {}", entry.name, ZSTD_getErrorName(got));
    return out;
}

}  // namespace

// ---- ArchiveError ----

std::string ArchiveError::to_string() const {
    switch (kind_) {
        case Kind::NotArchive:
            return "not an Halvendor archive: " + text_;
        case Kind::Malformed:
            return "malformed: " + text_;
        case Kind::Corrupt:
            return "corrupt: " + text_;
        case Kind::BadName:
            return "bad name: " + text_;
        case Kind::NoEntry:
            return "no entry '" + text_ + "'";
        case Kind::Limit:
            return "limit: " + text_;
        case Kind::Io:
            return "io: " + text_;
    }
    return text_;
}

KsError ArchiveError::into_ks_error() const {
    ErrorKind kind = ErrorKind::Parse;
    switch (kind_) {
        case Kind::NotArchive:
            kind = ErrorKind::Schema;
            break;
        case Kind::Malformed:
        case Kind::Corrupt:
        case Kind::BadName:
            kind = ErrorKind::Parse;
            break;
        case Kind::NoEntry:
        case Kind::Io:
            kind = ErrorKind::Io;
            break;
        case Kind::Limit:
            kind = ErrorKind::Limit;
            break;
    }
    return KsError(kind, "pack: " + to_string());
}

// ---- Header ----

ArchiveResult<Header> Header::parse(Bytes bytes) {
    if (bytes.size() < kMagic.size()) return archive_fail(K::NotArchive, "shorter than its magic");
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
        return archive_fail(K::NotArchive, "wrong magic");
    Header h;
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t size;
    };
    static constexpr Field kFields[] = {
        {"version", 8, 4},           {"flags", 12, 4},
        {"entry count", 16, 8},      {"index offset", 24, 8},
        {"index length", 32, 8},     {"payload offset", 40, 8},
        {"name pool offset", 48, 8}, {"name pool length", 56, 8},
        {"reserved", 64, 8},         {"header crc", 72, 4},
    };
    for (const auto& field : kFields)
        if (field.offset + field.size > bytes.size())
            return archive_fail(K::Malformed, "{} is past the end of the file", field.name);
    const std::uint8_t* p = bytes.data();
    h.version = le32(p + 8);
    h.flags = le32(p + 12);
    h.entry_count = le64(p + 16);
    h.index_offset = le64(p + 24);
    h.index_length = le64(p + 32);
    h.payload_offset = le64(p + 40);
    h.name_pool_offset = le64(p + 48);
    h.name_pool_length = le64(p + 56);
    h.reserved = le64(p + 64);
    h.crc32 = le32(p + 72);
    if (h.version != kArchiveVersion)
        return archive_fail(K::NotArchive, "format version {}, this build reads {}", h.version,
                            kArchiveVersion);
    std::uint32_t computed = ks::crc32(bytes.first(72));
    if (computed != h.crc32)
        return archive_fail(K::Corrupt, "header hash {}, stored {}", hex32(computed), hex32(h.crc32));
    return h;
}

ArchiveResult<void> Header::check_layout(std::uint64_t file_len) const {
    if (entry_count > kArchiveMaxEntries)
        return archive_fail(K::Limit, "{} entries, the ceiling is {}", entry_count, kArchiveMaxEntries);
    if (index_length != entry_count * kArchiveEntrySize)
        return archive_fail(K::Malformed, "index length {} but {} entries need {}", index_length, entry_count,
                            entry_count * kArchiveEntrySize);
    if (index_offset < kArchiveHeaderSize)
        return archive_fail(K::Malformed, "index at {}, inside the header", index_offset);
    struct Region {
        const char* name;
        std::uint64_t offset;
        std::uint64_t length;
    };
    for (const Region& r : {Region{"index", index_offset, index_length},
                            Region{"name pool", name_pool_offset, name_pool_length}}) {
        if (r.offset > UINT64_MAX - r.length) return archive_fail(K::Malformed, "{} overflows", r.name);
        if (r.offset + r.length > file_len)
            return archive_fail(K::Malformed, "{} ends at {}, the file is {} bytes", r.name,
                                r.offset + r.length, file_len);
    }
    if (payload_offset < kArchiveHeaderSize || payload_offset > file_len)
        return archive_fail(K::Malformed, "payload area at {}, the file is {} bytes", payload_offset,
                            file_len);
    return {};
}

// ---- Archive ----

ArchiveResult<Archive> Archive::open(const std::filesystem::path& path) {
    std::string error;
    fileio::File file = fileio::open_read(path, error);
    if (!file) return archive_fail(K::NoEntry, "{}: {}", fileio::path_text(path), error);
    auto file_len = fileio::file_length(file.get(), error);
    if (!file_len) return archive_fail(K::NoEntry, "{}: {}", fileio::path_text(path), error);

    auto header_bytes = read_region(file.get(), 0, kArchiveHeaderSize);
    if (!header_bytes) return tl::unexpected(std::move(header_bytes.error()));
    auto header = Header::parse(*header_bytes);
    if (!header) return tl::unexpected(std::move(header.error()));
    if (auto layout = header->check_layout(*file_len); !layout)
        return tl::unexpected(std::move(layout.error()));
    auto index = read_region(file.get(), header->index_offset, header->index_length);
    if (!index) return tl::unexpected(std::move(index.error()));
    auto pool = read_region(file.get(), header->name_pool_offset, header->name_pool_length);
    if (!pool) return tl::unexpected(std::move(pool.error()));
    auto entries = read_index(*header, *index, *pool, *file_len);
    if (!entries) return tl::unexpected(std::move(entries.error()));

    Archive archive;
    archive.file_ = std::shared_ptr<std::FILE>(file.release(), [](std::FILE* f) { std::fclose(f); });
    archive.source_ = path;
    archive.header_ = *header;
    archive.entries_ = std::move(*entries);
    archive.file_len_ = *file_len;
    return archive;
}

std::optional<std::string> Archive::normalize_name(std::string_view name) {
    std::string joined;
    joined.reserve(name.size());
    std::size_t start = 0;
    bool any = false;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            if (any) joined += '/';
            joined.append(part);
            any = true;
        }
        start = end + 1;
    }
    if (!any) return std::nullopt;
    return unicode::to_lower(joined);
}

const ArchiveEntry* Archive::find(std::string_view name) const {
    auto key = normalize_name(name);
    if (!key) return nullptr;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), *key,
                               [](const ArchiveEntry& e, const std::string& k) { return e.name < k; });
    if (it == entries_.end() || it->name != *key) return nullptr;
    return &*it;
}

ArchiveResult<ByteBuf> Archive::read(std::string_view name) const {
    const ArchiveEntry* entry = find(name);
    if (!entry) return tl::unexpected(Err(K::NoEntry, std::string(name)));
    return read_entry(*entry);
}

ArchiveResult<ByteBuf> Archive::read_entry(const ArchiveEntry& entry) const {
    if (entry.stored_size > kArchiveMaxEntryBytes)
        return archive_fail(K::Limit, "entry '{}' stores {} bytes, the ceiling is {}", entry.name,
                            entry.stored_size, kArchiveMaxEntryBytes);
    if (!file_) return archive_fail(K::Io, "{}: the archive is not open", fileio::path_text(source_));
    std::string error;
    ByteBuf data;
    std::uint32_t computed = 0;
    if (entry.compression == Compression::Zstd) {
        // The compressed bytes live only until they are decoded: a buffer left uninitialised,
        // since the read overwrites all of it.
        const auto stored_size = static_cast<std::size_t>(entry.stored_size);
        auto stored = std::make_unique_for_overwrite<std::uint8_t[]>(stored_size);
        if (!fileio::read_exact_at(file_.get(), entry.payload_offset, stored.get(), stored_size, error))
            return archive_fail(K::Corrupt, "entry '{}': {}", entry.name, error);
        auto decoded = decode_zstd(entry, Bytes(stored.get(), stored_size));
        if (!decoded) return tl::unexpected(std::move(decoded.error()));
        data = std::move(*decoded);
        computed = ks::crc32(data);
    } else {
        data.resize(static_cast<std::size_t>(entry.stored_size));
        for (std::size_t done = 0; done < data.size();) {
            const std::size_t n = std::min(kReadPiece, data.size() - done);
            if (!fileio::read_exact_at(file_.get(), entry.payload_offset + done, data.data() + done, n,
                                       error))
                return archive_fail(K::Corrupt, "entry '{}': {}", entry.name, error);
            computed = ks::crc32(Bytes(data.data() + done, n), computed);
            done += n;
        }
    }
    if (data.size() != entry.original_size)
        return archive_fail(K::Corrupt, "entry '{}': {} bytes read, {} recorded", entry.name, data.size(),
                            entry.original_size);
    if (computed != entry.crc32)
        return archive_fail(K::Corrupt, "entry '{}': hash {}, stored {}", entry.name, hex32(computed),
                            hex32(entry.crc32));
    return data;
}

std::optional<ByteBuf> Archive::read_prefix(std::string_view name, std::uint64_t max) const {
    const ArchiveEntry* entry = find(name);
    if (!entry || entry->compression != Compression::Stored || !file_) return std::nullopt;
    std::uint64_t count = std::min(entry->stored_size, max);
    std::string error;
    ByteBuf out(static_cast<std::size_t>(count));
    if (!fileio::read_exact_at(file_.get(), entry->payload_offset, out.data(), out.size(), error))
        return std::nullopt;
    return out;
}

ArchiveResult<EntryReader> Archive::open_entry(std::string_view name) const {
    const ArchiveEntry* entry = find(name);
    if (!entry) return tl::unexpected(Err(K::NoEntry, std::string(name)));
    if (entry->compression != Compression::Stored)
        return archive_fail(K::Malformed, "'{}' is compressed; a seekable read needs a stored entry",
                            entry->name);
    if (entry->stored_size > kArchiveMaxEntryBytes)
        return archive_fail(K::Limit, "entry '{}' stores {} bytes, the ceiling is {}", entry->name,
                            entry->stored_size, kArchiveMaxEntryBytes);
    if (!file_) return archive_fail(K::Io, "{}: the archive is not open", fileio::path_text(source_));
    return EntryReader(file_, *entry);
}

std::uint64_t Archive::total_size() const {
    std::uint64_t total = 0;
    for (const auto& e : entries_) total += e.original_size;
    return total;
}

void Archive::fmt(std::string& out) const {
    out += "Archive { source: File(";
    unicode::append_debug_quoted(out, fileio::path_text(source_));
    const Header& h = header_;
    out += fmt::format(
        "), header: Header {{ version: {}, flags: {}, entry_count: {}, index_offset: {}, index_length: {}, "
        "payload_offset: {}, name_pool_offset: {}, name_pool_length: {}, reserved: {}, crc32: {} }}, "
        "entries: [",
        h.version, h.flags, h.entry_count, h.index_offset, h.index_length, h.payload_offset,
        h.name_pool_offset, h.name_pool_length, h.reserved, h.crc32);
    bool first = true;
    for (const auto& e : entries_) {
        out += first ? "ArchiveEntry { name: " : ", ArchiveEntry { name: ";
        first = false;
        unicode::append_debug_quoted(out, e.name);
        out += fmt::format(
            ", compression: {}, stored_size: {}, original_size: {}, crc32: {}, payload_offset: {} }}",
            e.compression == Compression::Stored ? "Stored" : "Zstd", e.stored_size, e.original_size, e.crc32,
            e.payload_offset);
    }
    out += fmt::format("], file_len: {} }}", file_len_);
}

// ---- EntryReader ----

EntryReader::EntryReader(std::shared_ptr<std::FILE> file, const ArchiveEntry& entry)
    : file_(std::move(file)),
      name_(entry.name),
      payload_offset_(entry.payload_offset),
      len_(entry.stored_size),
      expected_crc_(entry.crc32) {}

EntryReader::EntryReader(EntryReader&& o) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&& o) noexcept = default;
EntryReader::~EntryReader() = default;

tl::expected<std::size_t, std::string> EntryReader::raw_read(std::span<std::uint8_t> buf) {
    if (buf.empty() || pos_ >= len_) return 0;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(len_ - pos_, buf.size()));
    std::string error;
    auto got = fileio::read_some_at(file_.get(), payload_offset_ + pos_, buf.data(), want, error);
    if (!got) return tl::unexpected(std::move(error));
    running_crc_ = ks::crc32(Bytes(buf.data(), *got), running_crc_);
    pos_ += *got;
    return *got;
}

Result<std::size_t> EntryReader::read(std::span<std::uint8_t> buf) {
    if (buf.empty() || pos_ >= len_) return 0;
    auto got = raw_read(buf);
    if (!got) return fail(ErrorKind::Io, "pack: entry '{}': {}", name_, got.error());
    // A file that ends inside the entry would otherwise look like the entry's end.
    if (*got == 0)
        return fail(ErrorKind::Io, "pack: entry '{}': {} at {} of {}", name_, fileio::kEarlyEnd, pos_, len_);
    if (pos_ == len_ && running_crc_ != expected_crc_)
        return fail(Err(K::Corrupt, fmt::format("entry '{}': hash {}, stored {}", name_, hex32(running_crc_),
                                                hex32(expected_crc_)))
                        .into_ks_error());
    return *got;
}

ArchiveResult<ByteBuf> EntryReader::read_all() {
    pos_ = 0;
    running_crc_ = 0;
    ByteBuf out(static_cast<std::size_t>(len_));
    std::size_t done = 0;
    while (done < out.size()) {
        auto got = raw_read(std::span(out).subspan(done));
        if (!got) return archive_fail(K::Corrupt, "stored entry: {}", got.error());
        if (*got == 0) return archive_fail(K::Corrupt, "stored entry: {}", fileio::kEarlyEnd);
        done += *got;
    }
    if (running_crc_ != expected_crc_)
        return archive_fail(K::Corrupt, "entry '{}': hash {}, stored {}", name_, hex32(running_crc_),
                            hex32(expected_crc_));
    return out;
}

std::uint32_t crc32(Bytes bytes, std::uint32_t previous) {
    if (bytes.empty()) return previous;
    return crc32_gzip_refl(previous, bytes.data(), bytes.size());
}

}  // namespace ks
