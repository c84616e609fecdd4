// Data sources: loose folders, opened archives, archives as packages, and ordered sets of them.
//
// Nothing here reports a missing file as an error; the one trace a source leaves is the log
// line of an archive entry that exists but cannot be read (a corrupt entry, or an archive file
// that can no longer be opened), so that falling back to the next source is never silent.
// A loose folder confines every path to its root before touching the disk.
#include "ks/assets/archive/data_source.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "file_io.hpp"
#include "ks/assets/archive/read_audit.hpp"
#include "text/unicode_text.hpp"

namespace ks {
namespace fs = std::filesystem;

namespace {

constexpr int kListDepth = 4;

void log_line(const std::string& message) {
    std::string line = "kestrivane: " + message + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The full path of a relative path under root, or none when the path is absolute, carries a
// drive or root, climbs above root through ".." parts or holds a zero byte.
std::optional<fs::path> confined(const fs::path& root, std::string_view rel) {
    // A zero byte would cut the path short in the system call, after the checks below.
    if (rel.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path p = fileio::to_path(rel);
    if (p.has_root_name() || p.has_root_directory()) return std::nullopt;
    int depth = 0;
    for (const auto& part : p) {
        if (part == "..") {
            if (--depth < 0) return std::nullopt;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
    }
    return root / p;
}

void walk(const fs::path& dir, const std::string& prefix, int depth, std::vector<std::string>& out) {
    if (depth > kListDepth) return;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = unicode::utf8_lossy(fileio::path_text(entry.path().filename()));
        std::string rel = prefix.empty() ? name : prefix + "/" + name;
        std::error_code sec;
        if (entry.is_symlink(sec)) continue;
        if (sec) continue;
        if (entry.is_directory(sec))
            walk(entry.path(), rel, depth + 1, out);
        else if (!sec)
            out.push_back(std::move(rel));
    }
}

void sort_unique(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

// ---- LooseFolder ----

void LooseFolder::fmt(std::string& out) const {
    out += "LooseFolder { root: ";
    unicode::append_debug_quoted(out, fileio::path_text(root_));
    out += " }";
}

std::optional<ByteBuf> LooseFolder::read(std::string_view path) const {
    auto full = confined(root_, path);
    if (!full) return std::nullopt;
    std::string error;
    fileio::File file = fileio::open_read(*full, error);
    if (!file) return std::nullopt;
    auto len = fileio::file_length(file.get(), error);
    if (!len) return std::nullopt;
    ByteBuf out;
    out.reserve(static_cast<std::size_t>(*len));
    std::uint8_t chunk[65536];
    for (;;) {
        auto got = fileio::read_some(file.get(), chunk, sizeof chunk, error);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        out.insert(out.end(), chunk, chunk + *got);
    }
    return out;
}

bool LooseFolder::contains(std::string_view path) const {
    auto full = confined(root_, path);
    if (!full) return false;
    std::error_code ec;
    auto st = fs::status(*full, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

std::optional<ByteBuf> LooseFolder::read_prefix(std::string_view path, std::uint64_t max) const {
    auto full = confined(root_, path);
    if (!full) return std::nullopt;
    std::string error;
    fileio::File file = fileio::open_read(*full, error);
    if (!file) return std::nullopt;
    ByteBuf out;
    std::uint8_t chunk[65536];
    while (out.size() < max) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, max - out.size()));
        auto got = fileio::read_some(file.get(), chunk, want, error);
        if (!got) return std::nullopt;
        if (*got == 0) break;
        out.insert(out.end(), chunk, chunk + *got);
    }
    return out;
}

std::vector<std::string> LooseFolder::list(std::string_view dir) const {
    std::string_view d = dir;
    while (!d.empty() && d.back() == '/') d.remove_suffix(1);
    std::vector<std::string> out;
    auto full = d.empty() ? std::optional<fs::path>(root_) : confined(root_, d);
    if (!full) return out;
    walk(*full, std::string(d), 0, out);
    sort_unique(out);
    return out;
}

std::string LooseFolder::describe() const {
    return "folder " + fileio::path_text(root_);
}

// ---- ArchiveSource ----

void ArchiveSource::fmt(std::string& out) const {
    out += "ArchiveSource { archive: ";
    archive_.fmt(out);
    out += " }";
}

std::optional<ByteBuf> ArchiveSource::read(std::string_view path) const {
    // A name the archive does not hold is an answer; an entry it holds but cannot deliver
    // (including an archive file that can no longer be opened) is reported before falling back.
    const ArchiveEntry* entry = archive_.find(path);
    if (!entry) return std::nullopt;
    auto bytes = archive_.read_entry(*entry);
    if (bytes) return std::move(*bytes);
    log_line(fmt::format("gamedata: archive entry '{}' unusable ({}); reading the loose file", path,
                         bytes.error().to_string()));
    return std::nullopt;
}

bool ArchiveSource::contains(std::string_view path) const {
    return archive_.contains(path);
}

std::optional<ByteBuf> ArchiveSource::read_prefix(std::string_view path, std::uint64_t max) const {
    return archive_.read_prefix(path, max);
}

std::vector<std::string> ArchiveSource::list(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& e : archive_.entries())
        if (std::string_view(e.name).starts_with(prefix)) out.push_back(e.name);
    return out;
}

std::string ArchiveSource::describe() const {
    return "archive " + fileio::path_text(archive_.source());
}

// ---- FolderPackSource ----

void FolderPackSource::fmt(std::string& out) const {
    out += "FolderPackSource { archive: ";
    archive_.fmt(out);
    out += ", strip: ";
    unicode::append_debug_quoted(out, strip_);
    out += " }";
}

std::vector<std::pair<std::string, std::uint64_t>> FolderPackSource::file_names() const {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& e : archive_.entries())
        if (std::string_view(e.name).starts_with(strip_))
            out.emplace_back(e.name.substr(strip_.size()), e.original_size);
    return out;
}

Result<ByteBuf> FolderPackSource::read(std::string_view name) const {
    std::string full = strip_;
    full.append(name);
    auto bytes = archive_.read(full);
    if (!bytes) return tl::unexpected(bytes.error().into_ks_error());
    return std::move(*bytes);
}

// ---- SourceSet ----

namespace {

// Records the look-up and answers whether some source holds the path.
bool audit_lookup(const std::vector<DataSourcePtr>& sources, std::string_view path) {
    std::optional<std::string> root;
    for (const auto& s : sources)
        if (s->contains(path)) {
            root = s->describe();
            break;
        }
    if (root)
        read_audit::record("sources", path, std::string_view(*root));
    else
        read_audit::record("sources", path, std::nullopt);
    return root.has_value();
}

}  // namespace

std::optional<ByteBuf> SourceSet::find(std::string_view path) const {
    if (read_audit::is_on()) audit_lookup(sources_, path);
    for (const auto& s : sources_)
        if (auto bytes = s->read(path)) return bytes;
    return std::nullopt;
}

bool SourceSet::contains(std::string_view path) const {
    if (read_audit::is_on()) return audit_lookup(sources_, path);
    return std::any_of(sources_.begin(), sources_.end(),
                       [&](const DataSourcePtr& s) { return s->contains(path); });
}

std::vector<std::string> SourceSet::list(std::string_view dir) const {
    std::vector<std::string> out;
    for (const auto& s : sources_) {
        auto names = s->list(dir);
        out.insert(out.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }
    sort_unique(out);
    return out;
}

std::optional<ByteBuf> SourceSet::read_prefix(std::string_view path, std::uint64_t max) const {
    for (const auto& s : sources_) {
        if (!s->contains(path)) continue;
        if (read_audit::is_on()) read_audit::record("sources", path, s->describe());
        return s->read_prefix(path, max);
    }
    return std::nullopt;
}

}  // namespace ks
