// The archive area of the asset library: where game files are read from — the system's own
// .hvpak archives (this header), the retail pak archives, loose folders as data sources, the
// virtual file index (vfs.hpp) that mounts them in order, the read audit, and the mounts of an
// install and of the converted game-data folder.
//
// Archive: the system's own archive format (.hvpak), opened for reading.
//
// File layout (all integers little-endian): an 80-byte header, an index of 56-byte entries
// sorted by name, a name pool of UTF-8 names, then the payloads (stored or one Zstandard stream
// each). Every entry carries its decoded size and the CRC-32 of its decoded bytes.
//
// `Archive::open` validates the header and the whole index up front and returns a complete
// archive or an error; afterwards the object never changes. It keeps its file open for its
// lifetime (copies and entry readers share it; the file closes with the last of them) and reads
// with positioned reads, which use no shared file position: one Archive may be read from any
// number of threads at once without a lock. A file removed or replaced on disk after opening
// goes on being read as it was opened; one that shrinks reports the early end. An EntryReader
// belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks {

inline constexpr std::uint64_t kArchiveHeaderSize = 80;
inline constexpr std::uint64_t kArchiveEntrySize = 56;
inline constexpr std::uint64_t kArchiveMaxEntries = 4'000'000;
inline constexpr std::uint64_t kArchiveMaxEntryBytes = 1'073'741'824;  // 1 GiB, decoded or stored
inline constexpr std::uint32_t kArchiveMaxNameLength = 1024;
inline constexpr std::uint32_t kArchiveVersion = 1;

// The archive reader's own failure value. Display: "not an Halvendor archive: {}",
// "malformed: {}", "corrupt: {}", "bad name: {}", "no entry '{}'", "limit: {}", "io: {}".
class ArchiveError {
public:
    enum class Kind : std::uint8_t { NotArchive, Malformed, Corrupt, BadName, NoEntry, Limit, Io };

    ArchiveError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::string to_string() const;
    // One part "pack: {display}" with the kind mapped: NotArchive schema, Malformed/Corrupt/BadName
    // parse, NoEntry io, Limit limit, Io io.
    KsError into_ks_error() const;

    friend bool operator==(const ArchiveError&, const ArchiveError&) = default;

private:
    Kind kind_;
    std::string text_;
};

template <typename T>
using ArchiveResult = tl::expected<T, ArchiveError>;

enum class Compression : std::uint8_t { Stored = 0, Zstd = 1 };

struct Header {
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint64_t entry_count = 0;
    std::uint64_t index_offset = 0;
    std::uint64_t index_length = 0;
    std::uint64_t payload_offset = 0;
    std::uint64_t name_pool_offset = 0;
    std::uint64_t name_pool_length = 0;
    std::uint64_t reserved = 0;
    std::uint32_t crc32 = 0;

    // Magic, field bounds, version, then the header CRC (over bytes 0..71).
    static ArchiveResult<Header> parse(Bytes bytes);
    // Entry ceiling, index length, region bounds against the file length.
    ArchiveResult<void> check_layout(std::uint64_t file_len) const;
};

struct ArchiveEntry {
    std::string name;  // as stored
    Compression compression = Compression::Stored;
    std::uint64_t stored_size = 0;
    std::uint64_t original_size = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t payload_offset = 0;
};

// A stream over one stored entry, sharing the archive's open file. It checks the CRC-32 of what
// it delivered when it reaches the entry's end, so streamed bytes are verified too: the read
// that delivers the last byte fails instead when the checksum does not match.
class EntryReader {
public:
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    ~EntryReader();

    // Copies up to buf.size() bytes; 0 at the end of the entry (or for an empty buffer). I/O
    // failures, and a file that ends before the entry does, are io errors; a checksum mismatch,
    // detected once the last byte was delivered, is a parse error ("pack: corrupt: ...").
    Result<std::size_t> read(std::span<std::uint8_t> buf);
    // The whole entry from its start, checked against its CRC-32.
    ArchiveResult<ByteBuf> read_all();

    std::uint64_t position() const { return pos_; }
    std::uint64_t length() const { return len_; }

private:
    friend class Archive;
    EntryReader(std::shared_ptr<std::FILE> file, const ArchiveEntry& entry);
    // One read at the current position without any checksum work; 0 when the file has ended.
    tl::expected<std::size_t, std::string> raw_read(std::span<std::uint8_t> buf);

    std::shared_ptr<std::FILE> file_;
    std::string name_;
    std::uint64_t payload_offset_ = 0;
    std::uint64_t pos_ = 0;
    std::uint64_t len_ = 0;
    std::uint32_t expected_crc_ = 0;
    std::uint32_t running_crc_ = 0;  // CRC of bytes [0, pos_)
};

class Archive {
public:
    // Opens and validates an archive file (header, index, name pool); nothing is kept on failure.
    // A file that cannot be opened or measured is NoEntry "{path}: {system text}", whether it is
    // missing or merely unreadable: a caller that must not take an unreadable archive for an
    // absent one checks whether the path exists.
    static ArchiveResult<Archive> open(const std::filesystem::path& path);

    // "\" to "/", empty and "." parts dropped, any ".." part or nothing left gives none, then
    // lowered by the Unicode lower-case mapping.
    static std::optional<std::string> normalize_name(std::string_view name);

    const ArchiveEntry* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    // The decoded bytes of the named entry; NoEntry carries the name exactly as given.
    ArchiveResult<ByteBuf> read(std::string_view name) const;
    // The decoded bytes of one entry, checked against its recorded size and CRC-32.
    ArchiveResult<ByteBuf> read_entry(const ArchiveEntry& entry) const;
    // An unverified header sniff: the first min(stored size, max) bytes of a stored entry; none
    // for a missing or Zstandard entry or on any I/O failure. No size or CRC check is made.
    std::optional<ByteBuf> read_prefix(std::string_view name, std::uint64_t max) const;
    // A stream over a stored entry (Zstandard entries cannot be streamed).
    ArchiveResult<EntryReader> open_entry(std::string_view name) const;
    std::uint64_t total_size() const;

    const std::filesystem::path& source() const { return source_; }
    const Header& header() const { return header_; }
    const std::vector<ArchiveEntry>& entries() const { return entries_; }
    std::uint64_t file_len() const { return file_len_; }

    // Debug form: Archive { source: File(...), header: Header { ... }, entries: [...], file_len: N }.
    void fmt(std::string& out) const;

private:
    Archive() = default;
    std::shared_ptr<std::FILE> file_;  // open for the archive's lifetime; shared by copies and readers
    std::filesystem::path source_;
    Header header_;
    std::vector<ArchiveEntry> entries_;
    std::uint64_t file_len_ = 0;
};

// CRC-32/ISO-HDLC (as zlib and PNG compute it).
std::uint32_t crc32(Bytes bytes, std::uint32_t previous = 0);

}  // namespace ks
