// The script mount: a Vfs filled by the install mount, the caller's hook and the overlay
// folder, with a loose-folder fallback to the install root on disk.
//
// Every operation first confines the path (see the header): the view's normalisation keeps
// ".." parts and drops a leading slash, and the disk fallback joins onto the root, so neither
// may see a path that could name a file outside the game data.
#include <algorithm>

#include <fmt/format.h>

#include "ks/scriptapi/loader/loader.hpp"
#include "ks/scriptapi/runtime/script_text.hpp"

namespace ks::scriptapi {

namespace fs = std::filesystem;

namespace {

// A mount error under its context, keeping the cause's kind and parts.
KsError mount_error(std::string context, const KsError& cause) {
    KsError out(cause.kind(), std::move(context));
    for (const auto& part : cause.parts()) out = std::move(out).with(part);
    return out;
}

}  // namespace

std::optional<std::string> ScriptMount::confined_path(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.empty() || p.find('\0') != std::string::npos || p.starts_with('/')) return std::nullopt;
    const std::size_t first_end = p.find('/');
    if (p.substr(0, first_end).find(':') != std::string::npos) return std::nullopt;  // a drive
    std::size_t at = 0;
    while (at <= p.size()) {
        std::size_t end = p.find('/', at);
        if (end == std::string::npos) end = p.size();
        if (std::string_view(p).substr(at, end - at) == "..") return std::nullopt;
        at = end + 1;
    }
    return p;
}

Result<ScriptMount> ScriptMount::mount(const fs::path& install_root, const Hook& hook,
                                       const std::optional<fs::path>& overlay) {
    ScriptMount m;
    if (auto r = m.vfs_.mount_install(install_root, ""); !r)
        return tl::unexpected(mount_error(fmt::format("cannot mount {}", install_root.string()), r.error()));
    for (std::string_view key : m.vfs_.all_paths()) m.install_paths_.emplace(key);
    if (hook) hook(m.vfs_);
    if (overlay) {
        if (auto r = m.vfs_.index_folder("", *overlay); !r)
            return tl::unexpected(mount_error(
                fmt::format("cannot mount the campaign overlay {}", overlay->string()), r.error()));
    }
    m.root_ = install_root;
    return m;
}

std::optional<ByteBuf> ScriptMount::read_disk(const std::string& path) const {
    if (root_.empty()) return std::nullopt;
    return LooseFolder(root_).read(path);
}

bool ScriptMount::on_disk(const std::string& path) const {
    if (root_.empty()) return false;
    return LooseFolder(root_).contains(path);
}

std::optional<ByteBuf> ScriptMount::read_script_file(std::string_view path) const {
    auto p = confined_path(path);
    if (!p) return std::nullopt;
    if (vfs_.resolve(*p)) {
        if (auto bytes = vfs_.read(*p)) return std::move(*bytes);
    }
    return read_disk(*p);
}

bool ScriptMount::exists(std::string_view path) const {
    auto p = confined_path(path);
    if (!p) return false;
    return vfs_.locate(*p).has_value() || on_disk(*p);
}

bool ScriptMount::is_install_file(std::string_view path) const {
    auto p = confined_path(path);
    if (!p) return false;
    const std::string key = Vfs::normalize_path(*p);
    return install_paths_.count(key) != 0 || on_disk(key);
}

std::vector<std::string> ScriptMount::list_prefix(std::string_view prefix) const {
    const std::string key = Vfs::normalize_path(prefix);
    std::vector<std::string> out;
    for (std::string_view p : vfs_.all_paths())
        if (p.starts_with(key)) out.emplace_back(p);
    return out;
}

std::vector<std::uint32_t> npc_script_numbers(const ScriptMount& mount, std::uint32_t platform) {
    const std::string prefix = fmt::format("script/p{}/n", platform);
    std::vector<std::uint32_t> out;
    for (const auto& path : mount.list_prefix(prefix))
        if (auto n = numbered_file(prefix, path)) out.push_back(*n);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace ks::scriptapi
