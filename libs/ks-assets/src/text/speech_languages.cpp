// Speech and interface languages of an install: folder and archive probes over the language
// table, and the langid file read from the first place that has it.
#include "ks/assets/text/speech_languages.hpp"

#include <fmt/format.h>

#include "ks/assets/archive/archive.hpp"
#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/archive/retail_pak.hpp"
#include "ks/assets/text/language.hpp"

namespace ks {

namespace fs = std::filesystem;

namespace {

struct FontRow {
    std::uint8_t id;
    std::string_view prefix;  // empty: the base fonts suffice
};
constexpr FontRow kFontRows[] = {{0, ""}, {1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, "ru_"}, {6, "pl_"}};

bool is_pak(const fs::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".pak";
}

std::vector<fs::path> paks_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (is_pak(it->path()) && it->is_regular_file(fec)) out.push_back(it->path());
    }
    return out;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

fs::path speech::archive_path(const fs::path& install, std::string_view code) {
    return install / "languages" / fmt::format("{}.hvpak", code);
}

Result<Vfs> speech::mount_language(const fs::path& install, std::string_view code) {
    Vfs vfs;
    const fs::path archive = archive_path(install, code);
    if (auto a = Archive::open(archive)) {
        const std::string prefix = fmt::format("{}/", code);
        const bool holds = std::any_of(a->entries().begin(), a->entries().end(),
                                       [&](const ArchiveEntry& e) { return e.name.starts_with(prefix); });
        if (holds) (void)vfs.mount_part_archive_file(archive, code, "");
    }
    const fs::path folder = install / "languages" / std::string(code);
    auto paks = paks_in(folder);
    RetailPak::sort_files(paks);
    for (const auto& pak : paks)
        if (auto r = vfs.mount_retail_pak("", pak); !r) return fail(r.error());
    if (is_folder(folder))
        if (auto r = vfs.index_folder("", folder); !r) return fail(r.error());
    return vfs;
}

std::uint32_t speech::installed_languages(const fs::path& install) {
    std::uint32_t mask = 0;
    for (const auto& lang : language::kLanguages) {
        const fs::path folder = install / "languages" / std::string(lang.code);
        bool has = is_folder(folder / "sound" / "speech") || !paks_in(folder).empty();
        if (!has)
            if (auto a = Archive::open(archive_path(install, lang.code))) {
                const std::string prefix = fmt::format("{}/sound/speech", lang.code);
                has = std::any_of(a->entries().begin(), a->entries().end(),
                                  [&](const ArchiveEntry& e) { return e.name.starts_with(prefix); });
            }
        if (has) mask |= language::mask_bit(lang.id);
    }
    return mask;
}

std::optional<std::uint8_t> langid::parse(std::string_view text) {
    constexpr std::string_view key = "ClientLanguage";
    for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        if (at > 0) {
            const char before = text[at - 1];
            if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') continue;
        }
        std::size_t i = at + key.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::uint32_t v = 0;
        std::size_t digits = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4)
            v = v * 10 + static_cast<std::uint32_t>(text[i++] - '0'), ++digits;
        if (digits == 0 || v > 255) continue;
        return static_cast<std::uint8_t>(v);
    }
    return std::nullopt;
}

std::uint8_t speech::detect_install_language(const fs::path& install, const std::optional<fs::path>& second) {
    constexpr std::string_view path = "sound/speech/langid.lua";
    auto from_bytes = [](const std::optional<ByteBuf>& b) -> std::optional<std::uint8_t> {
        if (!b) return std::nullopt;
        return langid::parse(std::string_view(reinterpret_cast<const char*>(b->data()), b->size()));
    };
    if (second)
        if (auto id = from_bytes(LooseFolder(*second).read(path))) return *id;
    if (auto id = from_bytes(LooseFolder(install).read(path))) return *id;
    Vfs vfs;
    if (vfs.mount_install(install, ""))
        if (auto bytes = vfs.read(path))
            if (auto id = from_bytes(std::move(*bytes))) return *id;
    return 1;
}

std::uint32_t language::font_languages(const std::function<bool(std::string_view)>& has_texture) {
    std::uint32_t mask = 0;
    for (const auto& row : kFontRows) {
        if (row.prefix.empty()) continue;
        if (has_texture && has_texture(fmt::format("font_fonttable_{}0512_10px", row.prefix)))
            mask |= mask_bit(row.id);
    }
    return mask;
}

}  // namespace ks
