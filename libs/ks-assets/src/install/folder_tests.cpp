// Folder tests and registry reading. The registry loop (pairs x hives x views) and the decoding
// of a value live here so they are the same on every system; only the raw read is platform code.
#include "ks/assets/install/folder_tests.hpp"

#include <algorithm>

#include "ks/assets/install/platform.hpp"
#include "plain_text.hpp"

namespace ks::install {

namespace fs = std::filesystem;

std::optional<fs::path> exe_dir() {
    auto exe = platform::running_program();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    fs::path dir = exe->parent_path();
    if (dir.empty()) return std::nullopt;
    return dir;
}

bool is_packaged(const fs::path& folder) {
    // Component by component, so "/app/bin/" and "/app/bin" compare equal.
    const fs::path normal = folder.lexically_normal();
    std::vector<fs::path> parts;
    for (const auto& p : normal)
        if (!p.empty()) parts.push_back(p);
    if (normal.has_root_directory() && !normal.has_root_name() && parts.size() == 3 && parts[1] == "app" &&
        parts[2] == "bin")
        return true;

    fs::path f = folder;
    while (!f.empty() && f.filename().empty() && f.has_parent_path() && f.parent_path() != f)
        f = f.parent_path();  // drop a trailing separator
    if (f.filename() != "MacOS" || !f.has_parent_path()) return false;
    const fs::path contents = f.parent_path();
    if (contents.filename() != "Contents" || !contents.has_parent_path()) return false;
    const fs::path bundle = contents.parent_path();
    const std::string name = bundle.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.substr(dot + 1) == "app";
}

bool is_game_folder(const fs::path& folder) {
    return platform::find_entry(folder, "pak", platform::EntryKind::Folder) ||
           platform::find_entry(folder, "base.hvpak", platform::EntryKind::File);
}

std::string path_key(const fs::path& path) {
    if (path.empty()) return {};
    const fs::path full = platform::full_path(path).value_or(path);
    std::string text = plain_text::path_text(full);
    std::replace(text.begin(), text.end(), '/', '\\');
    return plain_text::ascii_lower(text);
}

std::string exe_file_name(std::string_view stem) {
    return platform::program_file_name(stem);
}

}  // namespace ks::install

namespace ks::registry {

std::vector<std::string> read_values(std::span<const Pair> pairs) {
    using platform::RegistryHive;
    using platform::RegistryView;
    std::vector<std::string> out;
    for (const Pair& pair : pairs)
        for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine})
            for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
                auto bytes = platform::registry_read_string(hive, view, pair.key, pair.value);
                if (!bytes) continue;
                if (auto text = decode_value(*bytes)) out.push_back(std::move(*text));
            }
    return out;
}

std::optional<std::string> decode_value(std::span<const std::uint8_t> bytes) {
    std::size_t units = bytes.size() < 2 ? 0 : bytes.size() / 2 - 1;
    units = std::min<std::size_t>(units, platform::kRegistryBufferBytes / 2);
    std::string text;
    auto unit_at = [&](std::size_t i) {
        return static_cast<char32_t>(bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8));
    };
    auto put = [&](char32_t cp) {
        if (cp < 0x80) {
            text += static_cast<char>(cp);
        } else if (cp < 0x800) {
            text += static_cast<char>(0xC0 | (cp >> 6));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            text += static_cast<char>(0xE0 | (cp >> 12));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (cp >> 18));
            text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit_at(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = unit_at(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        put(u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
    }
    if (plain_text::trim(text).empty()) return std::nullopt;
    return text;
}

}  // namespace ks::registry
