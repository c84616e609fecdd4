// The index of virtual paths.
//
// Mounts stage their keys first (walk the folder, list the package, parse the pak directory),
// then commit them in one step: the ceiling is checked against the staged keys before the
// index changes, so a refused mount leaves no trace. Within one mount the first file that
// produces a key keeps it; across mounts the later mount wins.
#include "ks/assets/archive/vfs.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/std.h>

#include "ks/assets/archive/read_audit.hpp"
#include "ks/assets/archive/retail_pak.hpp"
#include "ks/assets/text/text.hpp"

namespace ks {

namespace fs = std::filesystem;

std::string Vfs::normalize_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
        std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            for (char c : part) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        i = j + 1;
    }
    return out;
}

std::string Vfs::join_key(std::string_view prefix, std::string_view name) {
    std::string n = normalize_path(name);
    if (prefix.empty()) return n;
    if (n.empty()) return std::string(prefix);
    std::string key;
    key.reserve(prefix.size() + 1 + n.size());
    key.append(prefix).append("/").append(n);
    return key;
}

namespace {

std::string mount_prefix(std::string_view mount_point) {
    while (!mount_point.empty() && mount_point.back() == '/') mount_point.remove_suffix(1);
    return Vfs::normalize_path(mount_point);
}

bool is_link(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_symlink(ec);
}

// Depth-first walk: files of a folder first, then its subfolders in path order. Links are
// never followed; unreadable folders and entries are skipped silently.
void walk_folder(const fs::path& dir, int depth, std::vector<fs::path>& out) {
    if (depth > kVfsMaxFolderDepth || out.size() >= kVfsMaxEntries) return;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<fs::path> folders;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const auto& entry = *it;
        if (is_link(entry)) continue;
        std::error_code tec;
        if (entry.is_directory(tec))
            folders.push_back(entry.path());
        else if (!tec)
            out.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders) walk_folder(f, depth + 1, out);
}

std::string path_text(const fs::path& p) {
    const std::string& s = p.native();
    return text::decode_utf8_lossy(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace

Result<std::uint32_t> Vfs::commit_mount(VfsSourceKind kind, const fs::path& root,
                                        std::string_view mount_point, std::vector<StagedKey> staged) {
    // First pass: drop repeats within the mount and count what the index would grow by.
    std::unordered_set<std::string_view> seen;
    seen.reserve(staged.size());
    std::vector<StagedKey*> kept;
    kept.reserve(staged.size());
    std::size_t grows = 0;
    for (auto& s : staged) {
        if (!seen.insert(s.key).second) continue;
        // The ceiling applies before every key, replacing ones included.
        if (index_.size() + grows >= kVfsMaxEntries)
            return fail(ErrorKind::Limit, "vfs: refusing to index more than {} entries", kVfsMaxEntries);
        if (!index_.contains(s.key)) ++grows;
        kept.push_back(&s);
    }

    const std::uint32_t number = next_number_;
    if (next_number_ != UINT32_MAX) ++next_number_;
    VfsSource source{kind, root, mount_prefix(mount_point), {}, number};
    source.keys.reserve(kept.size());
    index_.reserve(index_.size() + grows);
    for (StagedKey* s : kept) {
        source.keys.push_back(s->key);
        VfsEntry entry{s->key, std::move(s->location), s->size, number};
        index_.insert_or_assign(std::move(s->key), std::move(entry));
    }
    sources_.push_back(std::move(source));
    return number;
}

Result<std::uint32_t> Vfs::index_folder(std::string_view mount_point, const fs::path& folder) {
    std::vector<fs::path> files;
    walk_folder(folder, 0, files);
    std::sort(files.begin(), files.end());  // component by component, bytes within a component
    const std::string prefix = mount_prefix(mount_point);
    std::vector<StagedKey> staged;
    staged.reserve(files.size());
    for (auto& f : files) {
        std::string rel = path_text(f.lexically_relative(folder));
        std::replace(rel.begin(), rel.end(), '\\', '/');
        staged.push_back({join_key(prefix, rel), VfsFile{std::move(f)}, 0});
    }
    return commit_mount(VfsSourceKind::Folder, folder, mount_point, std::move(staged));
}

Result<std::uint32_t> Vfs::mount(std::string_view mount_point, const fs::path& origin, PackReaderPtr pack) {
    const std::string prefix = mount_prefix(mount_point);
    auto names = pack->file_names();
    std::vector<StagedKey> staged;
    staged.reserve(names.size());
    for (auto& [name, size] : names) {
        std::string key = join_key(prefix, name);
        staged.push_back({std::move(key), VfsPackEntry{std::move(name), pack}, size});
    }
    return commit_mount(VfsSourceKind::Pack, origin, mount_point, std::move(staged));
}

namespace {

KsError pak_read_error(const fs::path& pak, const std::error_code& ec) {
    return KsError::from_io(ErrorKind::Io, fmt::format("vfs: read pak {}", pak.string()), ec);
}

// Reads up to `n` bytes from the start of the file (fewer when it ends first).
Result<ByteBuf> read_head(std::ifstream& f, const fs::path& pak, std::uint64_t n) {
    ByteBuf buf(n);
    f.clear();
    f.seekg(0);
    f.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(n));
    if (f.bad()) return tl::unexpected(pak_read_error(pak, std::make_error_code(std::errc::io_error)));
    buf.resize(static_cast<std::size_t>(f.gcount()));
    return buf;
}

}  // namespace

Result<std::uint32_t> Vfs::mount_retail_pak(std::string_view mount_point, const fs::path& pak) {
    std::error_code ec;
    if (!fs::is_regular_file(pak, ec))
        return tl::unexpected(pak_read_error(pak, ec ? ec : std::make_error_code(std::errc::is_a_directory)));
    const std::uint64_t file_len = fs::file_size(pak, ec);
    if (ec) return tl::unexpected(pak_read_error(pak, ec));
    std::ifstream f(pak, std::ios::binary);
    if (!f)
        return tl::unexpected(
            pak_read_error(pak, std::make_error_code(std::errc::no_such_file_or_directory)));

    // The header's directory length says how much of the file holds the names; read that much.
    auto head = read_head(f, pak, kRetailPakHeaderSize);
    if (!head) return tl::unexpected(head.error());
    ByteBuf bytes = std::move(*head);
    std::uint64_t requested = bytes.size();
    if (bytes.size() >= 88) {
        const std::uint64_t dir_len = le32(bytes.data() + 84);
        if (dir_len >= kRetailPakHeaderSize && dir_len <= file_len) {
            auto lead = read_head(f, pak, dir_len);
            if (!lead) return tl::unexpected(lead.error());
            bytes = std::move(*lead);
            requested = dir_len;
        }
    }

    auto parse_error = [&](const KsError& e) {
        return KsError(ErrorKind::Parse, fmt::format("vfs: parse pak {}", pak.string())).with(e.to_string());
    };
    auto parsed = RetailPak::open(bytes);
    const bool whole = requested >= file_len;
    if (!parsed && whole) return tl::unexpected(parse_error(parsed.error()));
    if (!parsed || (!whole && bytes.size() < parsed->data_offset)) {
        auto all = read_head(f, pak, file_len);
        if (!all) return tl::unexpected(all.error());
        bytes = std::move(*all);
        parsed = RetailPak::open(bytes);
        if (!parsed) return tl::unexpected(parse_error(parsed.error()));
    }

    const std::string prefix = mount_prefix(mount_point);
    std::vector<StagedKey> staged;
    staged.reserve(parsed->entries.size());
    for (const auto& e : parsed->entries) {
        staged.push_back({join_key(prefix, e.full_path()),
                          VfsPakEntry{pak, parsed->data_offset + e.offset, e.size}, e.size});
    }
    return commit_mount(VfsSourceKind::PakFile, pak, mount_point, std::move(staged));
}

const VfsEntry* Vfs::lookup(std::string_view path) const {
    auto it = index_.find(normalize_path(path));
    return it == index_.end() ? nullptr : &it->second;
}

std::optional<VfsLookup> Vfs::resolve(std::string_view path) const {
    const VfsEntry* e = lookup(path);
    if (!e) return std::nullopt;
    return VfsLookup{e->size ? std::optional<std::uint64_t>(e->size) : std::nullopt, e->key, e->source};
}

std::optional<VfsLookup> Vfs::locate(std::string_view path) const {
    auto found = resolve(path);
    audit_lookup(path, found.has_value(), found ? found->source : 0);
    return found;
}

const VfsSource* Vfs::source_of(std::string_view path) const {
    const VfsEntry* e = lookup(path);
    if (!e) return nullptr;
    for (const auto& s : sources_)
        if (s.number == e->source) return &s;
    return nullptr;
}

void Vfs::audit_lookup(std::string_view path, bool found, std::uint32_t number) const {
    if (!read_audit::is_on()) return;
    std::optional<std::string> root;
    if (found) {
        for (const auto& s : sources_) {
            if (s.number != number) continue;
            root = path_text(s.root.filename());
            break;
        }
    }
    read_audit::record("vfs", path, root ? std::optional<std::string_view>(*root) : std::nullopt);
}

Result<ByteBuf> FileRangeReader::read_range(const fs::path& path, std::uint64_t offset,
                                            std::uint32_t size) const {
    return Vfs::read_range(path, offset, size);
}

Result<ByteBuf> Vfs::read_range(const fs::path& path, std::uint64_t offset, std::uint32_t size) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return tl::unexpected(KsError::from_io(ErrorKind::Io, fmt::format("vfs: open {}", path.string()),
                                               std::error_code(errno, std::generic_category())));
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0)
        return tl::unexpected(
            KsError::from_io(ErrorKind::Io, fmt::format("vfs: seek {} to {}", path.string(), offset),
                             std::error_code(errno ? errno : EINVAL, std::generic_category())));
    ByteBuf buf(size);
    const std::size_t got = size ? std::fread(buf.data(), 1, size, f) : 0;
    if (got != size) {
        auto ec = std::ferror(f) ? std::error_code(errno, std::generic_category())
                                 : std::make_error_code(std::errc::io_error);
        std::string why = std::ferror(f) ? ec.message() : std::string("unexpected end of file");
        return tl::unexpected(
            KsError(ErrorKind::Io, fmt::format("vfs: read {} bytes at {} of {}", size, offset, path.string()))
                .with(std::move(why)));
    }
    return buf;
}

Result<ByteBuf> Vfs::read(std::string_view path) const {
    return read_impl(path, FileRangeReader{});
}

Result<ByteBuf> Vfs::read_impl(std::string_view path, const RangeReader& reader) const {
    const VfsEntry* e = lookup(path);
    if (!e) {
        if (read_audit::is_on()) read_audit::record("vfs", path, std::nullopt);
        return fail(ErrorKind::Io, "vfs: no entry for {}", path);
    }
    audit_lookup(path, true, e->source);
    return std::visit(
        [&](const auto& loc) -> Result<ByteBuf> {
            using T = std::decay_t<decltype(loc)>;
            if constexpr (std::is_same_v<T, VfsFile>) {
                std::ifstream f(loc.path, std::ios::binary);
                std::error_code ec;
                if (!f || fs::is_directory(loc.path, ec)) {
                    auto why = f ? std::make_error_code(std::errc::is_a_directory)
                                 : std::error_code(errno, std::generic_category());
                    return tl::unexpected(
                        KsError::from_io(ErrorKind::Io, fmt::format("vfs: read {}", loc.path.string()), why));
                }
                ByteBuf out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                if (f.bad())
                    return tl::unexpected(KsError::from_io(ErrorKind::Io,
                                                           fmt::format("vfs: read {}", loc.path.string()),
                                                           std::make_error_code(std::errc::io_error)));
                return out;
            } else if constexpr (std::is_same_v<T, VfsPakEntry>) {
                return reader.read_range(loc.pak, loc.offset, loc.size);
            } else {
                return loc.pack->read(loc.name);
            }
        },
        e->location);
}

bool Vfs::zlib_header(Bytes bytes) {
    return bytes.size() >= 2 && bytes[0] == 0x78 && (0x78 * 256 + bytes[1]) % 31 == 0;
}

Result<bool> Vfs::is_zlib(std::string_view path) const {
    const VfsEntry* e = lookup(path);
    if (!e) return fail(ErrorKind::Io, "vfs: no entry for {}", path);
    const auto* pak = std::get_if<VfsPakEntry>(&e->location);
    if (!pak || pak->size < 2) return false;
    auto head = read_range(pak->pak, pak->offset, 2);
    if (!head) return tl::unexpected(head.error());
    return zlib_header(*head);
}

std::vector<std::string_view> Vfs::all_paths() const {
    std::vector<std::string_view> out;
    out.reserve(index_.size());
    for (const auto& [key, entry] : index_) out.push_back(key);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace ks
