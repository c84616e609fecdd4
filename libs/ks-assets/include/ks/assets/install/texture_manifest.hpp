// Converter stamps of the converted textures: the "textures" and "textures_hd" parts each carry
// a manifest.json whose entries record the tool stamp of the converter that made them. The scan
// counts the entries an older converter made; the warning tells the user how to refresh them.
//
// Pure apart from reading the two files; no state. Any thread may call these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ks::assets {

inline constexpr std::string_view kTextureToolStamp =
    "texfmt-8 bc7-basic alpha-repair soft-edge decontam cutout-mask zstd3";
inline constexpr std::string_view kPreviousTextureToolStamp =
    "texfmt-7 bc7-basic alpha-repair soft-edge decontam zstd3";

struct TextureStampReport {
    std::string old_tool;  // the stamp of the first stale entry with a non-empty stamp
    std::uint64_t entries = 0;
    std::uint64_t stale = 0;
    friend bool operator==(const TextureStampReport&, const TextureStampReport&) = default;
};

// Reads <root>/textures/manifest.json and <root>/textures_hd/manifest.json from the disk.
// Missing, unreadable or malformed manifests are skipped silently.
TextureStampReport scan_texture_manifests(const std::filesystem::path& root);
std::optional<std::string> stale_texture_warning(const TextureStampReport& report);

}  // namespace ks::assets
