// ksdump vfs INSTALL [--read PATH]: mounts an install folder (base.hvpak, retail paks, patches)
// and lists what the index holds, or reads one path through it.
#include <variant>

#include "ks/assets/archive/vfs.hpp"
#include "ksdump.hpp"

namespace ksdump {
namespace {

const char* kind_name(ks::VfsSourceKind k) {
    switch (k) {
        case ks::VfsSourceKind::Folder:
            return "folder";
        case ks::VfsSourceKind::PakFile:
            return "pak";
        case ks::VfsSourceKind::Pack:
            return "pack";
    }
    return "?";
}

ks::Result<int> run(const std::string& install, Args args) {
    ks::Vfs vfs;
    auto stats = vfs.mount_install(install, "");
    if (!stats) return tl::unexpected(stats.error());
    if (const std::string* path = option(args, "--read")) {
        auto bytes = vfs.read(*path);
        if (!bytes) return tl::unexpected(bytes.error());
        print_bytes(*bytes);
        return 0;
    }
    nlohmann::ordered_json out;
    out["install"] = install;
    out["paks"] = stats->paks;
    out["patches"] = stats->patches;
    out["base_archive"] = stats->base_archive;
    auto& sources = out["sources"] = nlohmann::ordered_json::array();
    for (const auto& s : vfs.sources())
        sources.push_back({{"number", s.number},
                           {"kind", kind_name(s.kind)},
                           {"root", s.root.string()},
                           {"keys", s.keys.size()}});
    auto& paths = out["paths"] = nlohmann::ordered_json::array();
    for (auto p : vfs.all_paths()) {
        auto found = vfs.resolve(p);
        nlohmann::ordered_json row{{"path", p}, {"source", found->source}};
        if (found->size) row["size"] = *found->size;
        paths.push_back(std::move(row));
    }
    print_json(out);
    return 0;
}

const Kind kind("vfs", "INSTALL [--read PATH]", run);

}  // namespace
}  // namespace ksdump
