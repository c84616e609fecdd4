// The game start's game-file steps. The library calls do the work and print their own lines;
// this file supplies what only the program knows (the retail mesh reader for the HD figure
// measurement, the font-sheet look-up, the settings) and the lines the start itself logs.
#include "game_files.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "ks/assets/formats/msb.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/log.hpp"
#include "ks/assets/text/language.hpp"
#include "ks/assets/text/speech_languages.hpp"

namespace fs = std::filesystem;

namespace halvendor::game_files {
namespace {

// The endings an interface image may carry.
constexpr std::string_view kImageEndings[] = {".dds", ".tga", ".png", ".ktx2"};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "name" of a file name "name.<image ending>" (lower-cased), or empty.
std::string image_stem(std::string_view file_name) {
    const std::string lower = ascii_lower(file_name);
    for (auto ending : kImageEndings)
        if (lower.size() > ending.size() && lower.ends_with(ending))
            return lower.substr(0, lower.size() - ending.size());
    return {};
}

std::uint8_t clamp_setting(std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp<std::int32_t>(v, 0, 255));
}

}  // namespace

ks::install::ConvertedFolderCheck check_converted_folder(const fs::path& install,
                                                         const std::optional<fs::path>& settings_file) {
    auto retail_triangles = [](ks::Bytes bytes) -> std::optional<std::uint64_t> {
        auto mesh = ks::msb::parse(bytes);
        if (!mesh) return std::nullopt;
        return mesh->total_count();
    };
    return ks::install::check_converted_folder(install, settings_file, retail_triangles);
}

std::optional<ks::mount::InstallMount> mount_install(const fs::path& install) {
    // The run's asset layers (converted data, HD trees, mods in load order) come from the mod
    // load plan, which is not part of this build: the layers stay empty.
    auto mounted = ks::mount::open_install(install, {});
    if (!mounted) {
        // The reason first (a corrupt pak names its parse error), then the fallback.
        ks::logf("note: the install's archives cannot be mounted: {}", mounted.error().to_string());
        std::fprintf(stderr, "%s\n", std::string(ks::mount::kLooseFilesNote).c_str());
        std::fflush(stderr);
        return std::nullopt;
    }
    return std::move(*mounted);
}

bool has_font_sheet(const fs::path& install, const ks::Vfs* base, std::string_view sheet) {
    const std::string wanted = ascii_lower(sheet);
    for (const auto& row : ks::language::kLanguages) {
        if (row.builtin) continue;
        auto languages = ks::platform::find_entry(install, "languages", ks::platform::EntryKind::Folder);
        if (!languages) break;
        auto folder = ks::platform::find_entry(*languages, row.code, ks::platform::EntryKind::Folder);
        if (!folder) continue;
        std::error_code ec;
        for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
            if (image_stem(it->path().filename().string()) == wanted) return true;
    }
    if (base)
        for (std::string_view path : base->all_paths()) {
            const auto slash = path.rfind('/');
            if (image_stem(slash == std::string_view::npos ? path : path.substr(slash + 1)) == wanted)
                return true;
        }
    return false;
}

InstallLanguages start_languages(const fs::path& install, const std::optional<fs::path>& second,
                                 const Settings& settings, const ks::Vfs* base) {
    InstallLanguages out;
    out.install_language = ks::speech::detect_install_language(install, second);
    out.speech = ks::speech::installed_languages(install);
    out.fonts = ks::language::font_languages(
        [&](std::string_view sheet) { return has_font_sheet(install, base, sheet); });

    // The process-wide language state, in its start-up order. No game data is loaded yet, so
    // the text languages are the install's alone until the game data says more.
    namespace lang = ks::language;
    lang::set_install_language(out.install_language);
    lang::set_text_mask(0);
    lang::set_speech_mask(out.speech);
    const std::uint8_t text = clamp_setting(settings.get_int("Language", "Text", out.install_language));
    lang::set_text_language(lang::usable_text_language(text) ? text : out.install_language);
    const std::uint8_t audio = clamp_setting(settings.get_int("Language", "Audio", out.install_language));
    out.speech_language = lang::speech_available(audio) ? audio : out.install_language;
    lang::set_speech_language(out.speech_language);

    if (out.speech_language != out.install_language)
        if (auto row = lang::entry(out.speech_language)) {
            auto index = ks::speech::mount_language(install, row->code);
            if (index) {
                out.speech_index = std::move(*index);
            } else {
                std::fprintf(stderr,
                             "kestrivane: speech: cannot mount the %s speech (%s); going on without it\n",
                             std::string(row->name).c_str(), index.error().to_string().c_str());
                std::fflush(stderr);
            }
        }
    return out;
}

}  // namespace halvendor::game_files
