// Which languages an install speaks: the speech languages the setup installed beside it (in its
// "languages" folder: a folder per language code with loose files or retail paks, and an
// archive "<code>.hvpak" whose entries begin "<code>/"), the interface languages that have
// their own font sheets, and the language the retail install was made for
// (sound/speech/langid.lua). A speech language other than the install's is mounted into a Vfs
// of its own.
//
// Language sets are masks with bit `id` per language (ids of ks::language). No state; any
// thread may call these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "ks/assets/archive/vfs.hpp"

namespace ks {

namespace speech {

std::filesystem::path archive_path(const std::filesystem::path& install, std::string_view code);
// The archive (entries under "<code>/", the prefix stripped; a broken archive is skipped), then
// the language folder's paks in retail mount order, then the folder's loose files.
Result<Vfs> mount_language(const std::filesystem::path& install, std::string_view code);
std::uint32_t installed_languages(const std::filesystem::path& install);
// The langid file of the second data folder, else the install's, else read through the
// install's mounted sources; English (1) when none answers.
std::uint8_t detect_install_language(const std::filesystem::path& install,
                                     const std::optional<std::filesystem::path>& second);

}  // namespace speech

namespace langid {
// The decimal index assigned to ClientLanguage ("ClientLanguage = 2"), or none.
std::optional<std::uint8_t> parse(std::string_view text);
}  // namespace langid

namespace language {
// Languages whose base fonts do not suffice count when their font sheet
// ("font_fonttable_<prefix>0512_10px") is among the interface textures; `has_texture` answers
// that look-up (the interface toolkit's texture table).
std::uint32_t font_languages(const std::function<bool(std::string_view sheet)>& has_texture);
}  // namespace language

}  // namespace ks
