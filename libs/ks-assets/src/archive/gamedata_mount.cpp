// Mounting an install into the Vfs and building the source sets of a converted game folder.
#include "ks/assets/archive/gamedata_mount.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "ks/assets/archive/retail_pak.hpp"
#include "ks/assets/archive/vfs.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/assets/log.hpp"

namespace ks {

namespace fs = std::filesystem;

namespace {

bool ext_is(const fs::path& p, std::string_view ext) {
    std::string e = p.extension().string();
    if (e.size() != ext.size() + 1) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        char c = e[i + 1];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool archive_switch_on() {
    return switches::env_raw("HALVENDOR_GAMEDATA_ARCHIVE") == std::optional<std::string>("1");
}

}  // namespace

// ---- install mount ----

Result<MountStats> Vfs::mount_install(const fs::path& install, std::string_view mount_point) {
    Vfs staged = *this;  // all or nothing: the install mounts into a copy that replaces us on success
    auto stats = staged.mount_install_base_into(install, mount_point);
    if (!stats) return stats;
    for (const auto& patch : mount::patch_archives(install)) {
        auto outcome = staged.mount_archive_file(patch, mount_point);
        if (auto* err = std::get_if<KsError>(&outcome)) return tl::unexpected(std::move(*err));
        if (std::holds_alternative<MountedAt>(outcome) && stats->patches != UINT32_MAX) ++stats->patches;
    }
    *this = std::move(staged);
    return stats;
}

Result<MountStats> Vfs::mount_install_base(const fs::path& install, std::string_view mount_point) {
    Vfs staged = *this;
    auto stats = staged.mount_install_base_into(install, mount_point);
    if (stats) *this = std::move(staged);
    return stats;
}

// Mounts into this index directly; the public callers run it on a copy.
Result<MountStats> Vfs::mount_install_base_into(const fs::path& install, std::string_view mount_point) {
    MountStats stats;
    // Installs copied from Windows may spell the fixed names in any letter case.
    if (auto base = platform::find_entry(install, "base.hvpak", platform::EntryKind::File)) {
        auto archive = Archive::open(*base);
        if (!archive) return tl::unexpected(archive.error().into_ks_error());
        auto pack = std::make_shared<FolderPackSource>(std::move(*archive), std::string());
        auto mounted = mount(mount_point, *base, std::move(pack));
        if (!mounted) return tl::unexpected(mounted.error());
        stats.base_archive = true;
    }

    // Only regular files count: a folder that happens to be named "x.pak" is not a pak.
    std::vector<fs::path> paks;
    if (auto pak_dir = platform::find_entry(install, "pak", platform::EntryKind::Folder)) {
        std::error_code ec;
        for (fs::directory_iterator it(*pak_dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            if (ext_is(it->path(), "pak") && it->is_regular_file(fec)) paks.push_back(it->path());
        }
    }
    RetailPak::sort_files(paks);
    for (const auto& pak : paks) {
        auto mounted = mount_retail_pak(mount_point, pak);
        if (!mounted) return tl::unexpected(mounted.error());
        if (stats.paks != UINT32_MAX) ++stats.paks;
    }
    return stats;
}

MountOutcome Vfs::mount_archive_file(const fs::path& path, std::string_view mount_point) {
    if (!is_file(path)) return NotPresent{};
    auto archive = Archive::open(path);
    if (!archive) return archive.error().into_ks_error();
    auto mounted =
        mount(mount_point, path, std::make_shared<FolderPackSource>(std::move(*archive), std::string()));
    if (!mounted) return mounted.error();
    return MountedAt{*mounted};
}

MountOutcome Vfs::mount_part_archive(const fs::path& folder, std::string_view name,
                                     std::string_view mount_point) {
    return mount_part_archive_file(folder / fmt::format("{}.hvpak", name), name, mount_point);
}

MountOutcome Vfs::mount_part_archive_file(const fs::path& path, std::string_view name,
                                          std::string_view mount_point) {
    if (!is_file(path)) return NotPresent{};
    std::string strip = fmt::format("{}/", name);
    auto archive = Archive::open(path);
    if (!archive) return archive.error().into_ks_error();
    const auto& entries = archive->entries();
    if (std::none_of(entries.begin(), entries.end(),
                     [&](const ArchiveEntry& e) { return e.name.starts_with(strip); }))
        return NotPresent{};
    auto mounted =
        mount(mount_point, path, std::make_shared<FolderPackSource>(std::move(*archive), std::move(strip)));
    if (!mounted) return mounted.error();
    return MountedAt{*mounted};
}

std::vector<fs::path> mount::patch_archives(const fs::path& folder) {
    std::vector<fs::path> out;
    auto patches = platform::find_entry(folder, "patches", platform::EntryKind::Folder);
    if (!patches) return out;
    std::error_code ec;
    for (fs::directory_iterator it(*patches, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (ext_is(it->path(), "hvpak") && fs::is_regular_file(it->path(), fec)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> mount::base_archive_names(const fs::path& folder) {
    std::vector<std::string> names;
    auto archive = Archive::open(folder / "base.hvpak");
    if (!archive) return names;
    names.reserve(archive->entries().size());
    for (const auto& e : archive->entries()) names.push_back(e.name);
    return names;
}

fs::path mount::videos_archive_path(const fs::path& folder) {
    return folder / "videos.hvpak";
}

// ---- converted game folder ----

bool gamedata::archive_mode(const fs::path& folder) {
    if (!is_file(folder / "halvendor.hvpak")) return false;
    if (archive_switch_on()) return true;
    // Loose textures mean the folder was converted loose; the archive then only backs it up.
    if (is_folder(folder / "textures")) return false;
    return !is_folder(folder / "textures_hd");
}

std::optional<Archive> gamedata::open_archive(const fs::path& path) {
    auto archive = Archive::open(path);
    if (!archive) {
        logf("gamedata: archive unusable ({}); reading the loose folder", archive.error().to_string());
        return std::nullopt;
    }
    return std::move(*archive);
}

void gamedata::add_patch_archives(const fs::path& folder, SourceSet& set) {
    auto patches = mount::patch_archives(folder);
    for (auto it = patches.rbegin(); it != patches.rend(); ++it)
        if (auto archive = open_archive(*it)) set.push(std::make_shared<ArchiveSource>(std::move(*archive)));
}

void gamedata::add_part_archives(const fs::path& folder, SourceSet& set) {
    for (auto name : kDataPartNames) {
        fs::path p = folder / fmt::format("{}.hvpak", name);
        if (!is_file(p)) continue;
        if (auto archive = open_archive(p)) set.push(std::make_shared<ArchiveSource>(std::move(*archive)));
    }
}

SourceSet gamedata::for_gamedata(const fs::path& folder) {
    SourceSet set;
    for (auto& s : mounts::mod_sources()) set.push(std::move(s));
    add_patch_archives(folder, set);
    if (archive_mode(folder))
        if (auto archive = open_archive(folder / "halvendor.hvpak"))
            set.push(std::make_shared<ArchiveSource>(std::move(*archive)));
    const bool parts_first = archive_switch_on();
    if (parts_first) add_part_archives(folder, set);
    set.push(std::make_shared<LooseFolder>(folder));
    if (!parts_first) add_part_archives(folder, set);
    return set;
}

SourceSet gamedata::for_gamedata_archives(const fs::path& folder) {
    SourceSet set;
    for (auto& s : mounts::mod_sources()) set.push(std::move(s));
    add_patch_archives(folder, set);
    if (is_file(folder / "halvendor.hvpak"))
        if (auto archive = open_archive(folder / "halvendor.hvpak"))
            set.push(std::make_shared<ArchiveSource>(std::move(*archive)));
    add_part_archives(folder, set);
    set.push(std::make_shared<LooseFolder>(folder));
    return set;
}

// ---- mod source registry ----

namespace {
struct ModRegistry {
    std::shared_mutex lock;
    std::uint64_t generation = 0;
    std::vector<DataSourcePtr> sources;
};
ModRegistry& registry() {
    static ModRegistry r;
    return r;
}
}  // namespace

void mounts::set_mod_sources(std::vector<DataSourcePtr> sources) {
    auto& r = registry();
    std::vector<DataSourcePtr> old;
    {
        std::unique_lock guard(r.lock);
        ++r.generation;
        old = std::exchange(r.sources, std::move(sources));
    }
    // The previous list is released outside the lock.
}

std::vector<DataSourcePtr> mounts::mod_sources() {
    auto& r = registry();
    std::shared_lock guard(r.lock);
    return r.sources;
}

std::uint64_t mounts::current() {
    auto& r = registry();
    std::shared_lock guard(r.lock);
    return r.generation;
}

}  // namespace ks
