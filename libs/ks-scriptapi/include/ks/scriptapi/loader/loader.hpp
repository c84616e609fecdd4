// The loader area of the script interface: the data view through which a map's scripts are
// read and the numbered NPC scripts of a platform.
//
// ScriptMount: the install's sources, whatever the loading step adds through its hook (the
// enabled mods, a campaign pack), then an optional campaign overlay folder indexed last, so its
// files replace same-named files of everything mounted before. A script file the view lacks is
// read from the file of that path under the install root.
//
// Script paths come from scripts and are confined to the game data: a path that is rooted
// ("/x", "\x"), starts with a drive ("C:x"), holds a ".." part or a zero byte reads as missing,
// in the view and on disk alike.
//
// Read-only after mounting; any number of threads may read it at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/archive/vfs.hpp"
#include "ks/assets/error.hpp"

namespace ks::scriptapi {

class ScriptMount {
  public:
    // Adds sources after the install's own (mods, a campaign pack).
    using Hook = std::function<void(Vfs&)>;

    // An empty view without an install root: every read is missing.
    ScriptMount() = default;

    // Mounts the install, calls the hook, then indexes the overlay folder. Errors: "cannot mount
    // {root}" or "cannot mount the campaign overlay {folder}", then the cause.
    static Result<ScriptMount> mount(const std::filesystem::path& install_root, const Hook& hook,
                                     const std::optional<std::filesystem::path>& overlay);

    // The file's bytes through the view, else from disk under the install root; none when
    // neither has it or the path is refused.
    std::optional<ByteBuf> read_script_file(std::string_view path) const;
    bool exists(std::string_view path) const;
    // Whether the install's own sources (or the install folder on disk) hold the path.
    bool is_install_file(std::string_view path) const;
    // Every indexed path that begins with the normalised prefix, sorted.
    std::vector<std::string> list_prefix(std::string_view prefix) const;

    const Vfs& vfs() const { return vfs_; }
    const std::filesystem::path& install_root() const { return root_; }

    // The path with backslashes turned into slashes, or none when it is refused (see above).
    static std::optional<std::string> confined_path(std::string_view path);

  private:
    std::optional<ByteBuf> read_disk(const std::string& path) const;
    bool on_disk(const std::string& path) const;

    Vfs vfs_;
    std::set<std::string> install_paths_;
    std::filesystem::path root_;  // empty: no disk fallback
};

// The numbers of the platform's NPC scripts "script/p{platform}/n{number}.lua" that the view
// indexes, ascending, without repeats.
std::vector<std::uint32_t> npc_script_numbers(const ScriptMount& mount, std::uint32_t platform);

}  // namespace ks::scriptapi
