// The install mount of a run: base sources first (all or nothing), then the caller's layers.
#include "ks/assets/archive/install_mount.hpp"

#include <cstdio>

#include "ks/assets/install/platform.hpp"

namespace ks::mount {

Result<InstallMount> open_install(const std::filesystem::path& install, const AssetLayers& layers) {
    if (!platform::find_entry(install, "pak", platform::EntryKind::Folder) &&
        !platform::find_entry(install, "base.hvpak", platform::EntryKind::File))
        return fail(ErrorKind::Io, "{}: no pak/ folder and no base.hvpak", install.string());
    InstallMount out;
    out.install = install;
    if (auto mounted = out.base.mount_install(install, ""); !mounted) return tl::unexpected(mounted.error());
    if (layers)
        for (const std::string& note : layers(out.assets))
            std::fprintf(stderr, "kestrivane: mods: %s\n", note.c_str());
    return out;
}

}  // namespace ks::mount
