// Texture manifest scan: entries are visited in ascending byte order of their keys (the JSON
// object's own order), stamps compared as whole texts.
#include "ks/assets/install/texture_manifest.hpp"

#include <fmt/format.h>

#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/formats/texture_names.hpp"
#include "strict_json.hpp"

namespace ks::assets {

namespace fs = std::filesystem;

namespace {

bool stale_entry(std::string_view key, const nlohmann::json& entry, std::string& stamp) {
    stamp.clear();
    if (!entry.is_object()) return true;
    auto it = entry.find("tool");
    if (it == entry.end() || !it->is_string()) return true;
    stamp = it->get<std::string>();
    if (stamp == kTextureToolStamp) return false;
    if (stamp == kPreviousTextureToolStamp)
        return key.starts_with("hd:") && is_landscape_layer_texture(key.substr(3));
    return true;
}

}  // namespace

TextureStampReport scan_texture_manifests(const fs::path& root) {
    TextureStampReport report;
    const LooseFolder folder(root);
    for (const char* part : {"textures/manifest.json", "textures_hd/manifest.json"}) {
        auto bytes = folder.read(part);
        if (!bytes) continue;
        auto doc =
            strict_json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                               strict_json::Duplicates::LastWins);
        if (!doc || !doc->is_object()) continue;
        auto entries = doc->find("entries");
        if (entries == doc->end() || !entries->is_object()) continue;
        std::string stamp;
        for (const auto& [key, entry] : entries->items()) {
            ++report.entries;
            if (!stale_entry(key, entry, stamp)) continue;
            ++report.stale;
            if (report.old_tool.empty()) report.old_tool = stamp;
        }
    }
    return report;
}

std::optional<std::string> stale_texture_warning(const TextureStampReport& r) {
    if (r.stale == 0) return std::nullopt;
    return fmt::format(
        "curated textures: {} of {} entries were converted by an older tool (`{}`, now `{}`); re-run `kskit "
        "command call assets.convert` with KESTRIVANE_INSTALL set to refresh them",
        r.stale, r.entries, r.old_tool, kTextureToolStamp);
}

}  // namespace ks::assets
