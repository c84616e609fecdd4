// Retail pak archives: header checks, the entry table, the byte-reversed name table.
//
// Parsing walks the entry table once. Each entry points (by 24-bit offsets into the name table)
// at a file record (a big-endian hash, then the reversed name) and a directory name; both must
// end with a zero byte inside the buffer. Entries may share names (every file of a directory
// points at the same directory name), and each entry keeps its own copy, so the stored names of
// all entries together are held to a ceiling: a small hostile file whose thousands of entries
// point into one long run can neither exhaust memory nor keep the terminator search busy.
#include "ks/assets/archive/retail_pak.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ks/assets/text/text.hpp"
#include "text/unicode.hpp"

namespace ks {
namespace {

constexpr std::uint32_t kVersion = 4;
constexpr std::string_view kSignature = "MASSIVE PAKFILE V 4.0\r\n";
constexpr std::uint64_t kSignatureAt = 4;
constexpr std::uint64_t kCountAt = 76;
constexpr std::uint64_t kEntrySize = 16;
constexpr std::uint32_t kOffsetMask = 0x00FFFFFF;
// The stored names of all entries together (real paks hold a few megabytes).
constexpr std::uint64_t kMaxNameBytes = 64ull << 20;

// The position of the zero byte at or after `from`, if any.
std::optional<std::uint64_t> find_zero(Bytes bytes, std::uint64_t from) {
    if (from >= bytes.size()) return std::nullopt;
    const void* hit = std::memchr(bytes.data() + from, 0, bytes.size() - from);
    if (!hit) return std::nullopt;
    return static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
}

KsError unterminated(std::size_t index, std::string_view field, std::uint64_t at) {
    return KsError(
               ErrorKind::Parse,
               fmt::format("entry {}: {} name-table run at 0x{:x} has no NUL terminator", index, field, at))
        .with("the name table runs off the end of the archive");
}

ByteBuf copy_bytes(Bytes bytes) {
    return ByteBuf(bytes.begin(), bytes.end());
}

// The stem of a path's file name as UTF-8 bytes (on POSIX: the bytes as they are).
std::string stem_bytes(const std::filesystem::path& path) {
    const std::u8string stem = path.stem().u8string();
    return std::string(stem.begin(), stem.end());
}

bool valid_utf8(std::string_view s) {
    bool ok = true;
    text::detail::walk_utf8(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()),
                            [&](char32_t, bool malformed) { ok = ok && !malformed; });
    return ok;
}

}  // namespace

std::string RetailPakEntry::full_path() const {
    if (directory.empty()) return name;
    std::string out;
    out.reserve(directory.size() + 1 + name.size());
    out += directory;
    out += '\\';
    out += name;
    return out;
}

std::string RetailPak::decode_name(Bytes stored) {
    ByteBuf bytes(stored.rbegin(), stored.rend());
    Bytes b(bytes);
    auto starts = [&](std::initializer_list<std::uint8_t> mark) {
        return b.size() >= mark.size() && std::equal(mark.begin(), mark.end(), b.begin());
    };
    if (starts({0xEF, 0xBB, 0xBF})) return text::decode_utf8_lossy(b.subspan(3));
    if (starts({0xFF, 0xFE})) return text::decode_utf16_lossy(b.subspan(2), false);
    if (starts({0xFE, 0xFF})) return text::decode_utf16_lossy(b.subspan(2), true);
    return text::decode_code_page(b, text::CodePage::Windows1252);
}

Result<RetailPak> RetailPak::open(Bytes bytes) {
    const std::uint64_t len = bytes.size();
    if (len < kRetailPakHeaderSize) {
        return fail(KsError(ErrorKind::Parse, "PAK header field 'header (0x5C bytes)' is out of range")
                        .with(fmt::format("archive is {} bytes", len)));
    }
    const std::uint32_t version = le32(bytes.data());
    if (version != kVersion)
        return fail(ErrorKind::Parse, "unsupported PAK version {} (expected {})", version, kVersion);
    if (std::memcmp(bytes.data() + kSignatureAt, kSignature.data(), kSignature.size()) != 0)
        return fail(ErrorKind::Parse, "bad container signature (expected 'MASSIVE PAKFILE V 4.0\\r\\n')");

    const std::uint64_t count = le32(bytes.data() + kCountAt);
    const std::uint64_t names_at = kRetailPakHeaderSize + kEntrySize * count;
    if (names_at > len) {
        return fail(
            KsError(ErrorKind::Parse,
                    fmt::format("entry table overruns file: {} entries need {} bytes", count, names_at))
                .with(fmt::format("file is {} bytes", len)));
    }

    RetailPak pak;
    pak.data = bytes;
    pak.names_offset = names_at;
    pak.version = version;
    pak.entries.reserve(static_cast<std::size_t>(count));
    std::uint64_t data_at = names_at;
    std::uint64_t name_bytes_total = 0;

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* word = bytes.data() + kRetailPakHeaderSize + kEntrySize * i;
        const std::uint32_t directory_word = le32(word + 12);

        const std::uint64_t dir_at = names_at + (directory_word & kOffsetMask);
        const auto dir_end = find_zero(bytes, dir_at);
        if (!dir_end) return fail(unterminated(static_cast<std::size_t>(i), "directory", dir_at));

        const std::uint64_t record_at = names_at + (le32(word + 8) & kOffsetMask);
        if (record_at + 2 > len)
            return fail(ErrorKind::Parse, "entry {} field '{}' out of range", i, "name hash");
        const auto name_end = find_zero(bytes, record_at + 2);
        if (!name_end) return fail(unterminated(static_cast<std::size_t>(i), "file", record_at + 2));

        const Bytes stored_name = bytes.subspan(record_at + 2, *name_end - (record_at + 2));
        const Bytes stored_dir = bytes.subspan(dir_at, *dir_end - dir_at);
        name_bytes_total += stored_name.size() + stored_dir.size();
        if (name_bytes_total > kMaxNameBytes)
            return fail(ErrorKind::Limit, "entry {}: the names of the entries exceed {} bytes", i,
                        kMaxNameBytes);
        RetailPakEntry entry;
        entry.name = decode_name(stored_name);
        entry.directory = decode_name(stored_dir);
        entry.name_bytes = copy_bytes(stored_name);
        entry.directory_bytes = copy_bytes(stored_dir);
        entry.size = le32(word);
        entry.offset = le32(word + 4);
        entry.directory_word = directory_word;
        entry.name_hash = static_cast<std::uint16_t>((bytes[record_at] << 8) | bytes[record_at + 1]);
        pak.entries.push_back(std::move(entry));

        data_at = std::max({data_at, *name_end + 1, *dir_end + 1});
    }
    pak.data_offset = data_at;
    return pak;
}

Result<Bytes> RetailPak::entry_data(const RetailPakEntry& entry) const {
    const std::uint64_t start = data_offset + entry.offset;
    if (start < data_offset) return fail(ErrorKind::Internal, "data offset overflow");
    const std::uint64_t end = start + entry.size;
    if (end < start) return fail(ErrorKind::Internal, "data extent overflow");
    if (end > data.size()) {
        return fail(
            KsError(ErrorKind::Parse, fmt::format("entry '{}' data span 0x{:x}..0x{:x} is out of range",
                                                  entry.full_path(), start, end))
                .with(fmt::format("archive is {} bytes", data.size())));
    }
    return data.subspan(start, entry.size);
}

std::optional<std::uint32_t> RetailPak::file_number(const std::filesystem::path& path) {
    std::string stem = stem_bytes(path);
    if (!valid_utf8(stem)) return std::nullopt;
    for (char& c : stem)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string_view rest(stem);
    if (rest.substr(0, 2) != "ks") return std::nullopt;
    rest.remove_prefix(2);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

void RetailPak::sort_files(std::vector<std::filesystem::path>& paths) {
    struct Key {
        bool no_number;
        std::uint32_t number;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto number = file_number(paths[i]);
        keys.push_back({!number.has_value(), number.value_or(0), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.no_number != b.no_number) return !a.no_number;
        if (a.number != b.number) return a.number < b.number;
        return paths[a.index].compare(paths[b.index]) < 0;
    });
    std::vector<std::filesystem::path> sorted;
    sorted.reserve(paths.size());
    for (const Key& k : keys) sorted.push_back(std::move(paths[k.index]));
    paths = std::move(sorted);
}

}  // namespace ks
