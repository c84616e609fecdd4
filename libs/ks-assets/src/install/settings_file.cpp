// Settings file places and single-key reads. The reader walks the text line by line and stops
// at the first line that names the key with a non-empty value; no table is built, because the
// callers ask for one or two keys at start only.
#include "ks/assets/install/settings_file.hpp"

#include <fstream>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/platform.hpp"
#include "plain_text.hpp"

namespace ks {

namespace fs = std::filesystem;

namespace {

bool is_existing_file(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    return !ec && fs::exists(st) && !fs::is_directory(st);
}

bool is_existing_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

KsError io_error(std::string_view what, const fs::path& p, const std::error_code& ec) {
    return KsError::from_io(ErrorKind::Io, fmt::format("settings: {} {}", what, plain_text::path_text(p)),
                            ec);
}

}  // namespace

namespace settings {

std::optional<fs::path> documents_path() {
    auto home = platform::env_path("USERPROFILE");
    if (!home) home = platform::env_path("HOME");
    if (!home) return std::nullopt;
    return *home / "Documents" / "Halvendor" / "halvendor.cfg";
}

std::optional<SettingsLocation> choose_location(const std::optional<fs::path>& base,
                                                const std::optional<fs::path>& explicit_file,
                                                const std::optional<fs::path>& documents) {
    if (explicit_file) return SettingsLocation{SettingsLocation::File{*explicit_file}};
    if (base) {
        fs::path portable = portable_path(*base);
        if (!is_existing_file(portable) && documents && is_existing_file(*documents))
            return SettingsLocation{SettingsLocation::Adopt{std::move(portable), *documents}};
        return SettingsLocation{SettingsLocation::File{std::move(portable)}};
    }
    if (documents) return SettingsLocation{SettingsLocation::Documents{*documents}};
    return std::nullopt;
}

std::optional<SettingsLocation> locate(const std::optional<fs::path>& exe_dir,
                                       const std::optional<fs::path>& explicit_file) {
    const auto documents = documents_path();
    std::optional<fs::path> base;
    if (exe_dir) base = install::is_packaged(*exe_dir) ? paths::user_data_dir() : *exe_dir;
    return choose_location(base, explicit_file, documents);
}

std::optional<fs::path> path() {
    const auto location = locate(install::exe_dir(), platform::env_path("HALVENDOR_CONFIG"));
    if (!location) return std::nullopt;
    struct Pick {
        fs::path operator()(const SettingsLocation::File& f) const { return f.path; }
        fs::path operator()(const SettingsLocation::Adopt& a) const { return a.documents; }
        fs::path operator()(const SettingsLocation::Documents& d) const { return d.path; }
    };
    return std::visit(Pick{}, location->where);
}

fs::path portable_path(const fs::path& dir) {
    return dir / "halvendor.cfg";
}

std::optional<std::string> read_key(const fs::path& file, std::string_view key) {
    auto text = plain_text::read_utf8_file(file);
    if (!text) return std::nullopt;
    return find_key(*text, key);
}

std::optional<std::string> find_key(std::string_view text, std::string_view key) {
    // Editors on Windows often save UTF-8 with a byte-order mark; it must not hide the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = next;
        if (!line.empty() && line.back() == '\r' && end < text.size()) line.remove_suffix(1);

        line = plain_text::trim(line);
        if (line.empty() || line.front() == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!plain_text::ascii_iequal(plain_text::trim(line.substr(0, eq)), key)) continue;
        std::string_view value = plain_text::trim(line.substr(eq + 1));
        if (value.empty()) continue;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
            if (value.empty()) continue;
        }
        return std::string(value);
    }
    return std::nullopt;
}

bool update_auto_install(const fs::path& dir) {
    const auto value = read_key(dir / "halvendor.cfg", "Update.InstallAutomatically");
    if (!value) return true;
    const std::string v = plain_text::ascii_lower(plain_text::trim(*value));
    return !(v == "0" || v == "no" || v == "off" || v == "false");
}

Result<fs::path> adopt_file(const fs::path& portable, const fs::path& documents) {
    std::error_code ec;
    if (portable.has_parent_path()) {
        fs::create_directories(portable.parent_path(), ec);
        if (ec) return fail(io_error("create folder", portable.parent_path(), ec));
    }
    fs::copy_file(documents, portable, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(io_error("copy to", portable, ec));
    return portable;
}

Result<std::optional<fs::path>> write_portable_file(const fs::path& dir) {
    const fs::path path = portable_path(dir);
    if (is_existing_file(path)) return std::optional<fs::path>{};
    const fs::path saves = dir / "saves";

    // The value is written in quotes without escapes: a quote or a line break in the path would
    // end the value early or start a new settings line, so such a path is refused.
    const std::string shown = plain_text::path_text(saves);
    if (shown.find_first_of("\"\r\n") != std::string::npos)
        return fail(ErrorKind::Unsupported,
                    "settings: the save folder {} holds a double quote or a line break and cannot be "
                    "written into the settings file",
                    shown);

    std::error_code ec;
    fs::create_directories(saves, ec);
    if (ec) return fail(io_error("create folder", saves, ec));
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return fail(io_error("create folder", path.parent_path(), ec));
    }
    const std::string text = fmt::format("{}Game.SaveDir = \"{}\"\n", kPortableHeader, shown);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        return fail(ErrorKind::Io, "settings: write {}: the file could not be written",
                    plain_text::path_text(path));
    return std::optional<fs::path>{path};
}

std::optional<fs::path> names_portable_saves(const fs::path& dir, const fs::path& settings_file) {
    const auto value = read_key(settings_file, "Game.SaveDir");
    if (!value) return std::nullopt;
    fs::path saves = dir / "saves";
    const std::string a = plain_text::path_text(paths::absolute_or_canonical(plain_text::utf8_path(*value)));
    const std::string b = plain_text::path_text(paths::absolute_or_canonical(saves));
    if (!plain_text::ascii_iequal(a, b)) return std::nullopt;
    return saves;
}

}  // namespace settings

namespace paths {

fs::path user_data_dir() {
    if (auto local = platform::env_path("LOCALAPPDATA")) return *local / "Halvendor";
    if (auto xdg = platform::env_path("XDG_DATA_HOME")) return *xdg / "Halvendor";
    const fs::path home = platform::env_path("HOME").value_or(fs::path());
    return home / ".local" / "share" / "Halvendor";
}

std::optional<fs::path> portable_saves_dir(const std::optional<fs::path>& dir) {
    if (!dir) return std::nullopt;
    fs::path saves = *dir / "saves";
    if (!is_existing_folder(saves)) return std::nullopt;
    return saves;
}

fs::path absolute_or_canonical(const fs::path& path) {
    if (path.empty()) return path;
    if (auto full = platform::full_path(path)) return *full;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (!ec) return canonical;
    return path;
}

bool is_writable_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return false;
    const fs::path probe = dir / fmt::format(".halvendor-write-{}.tmp", platform::process_id());
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.close();
        if (!out) return false;
    }
    fs::remove(probe, ec);
    return true;
}

fs::path log_dir(const std::optional<fs::path>& exe_dir) {
    const auto from_env = platform::env_path("HALVENDOR_LOG_DIR");
    const fs::path user_dir = user_data_dir();
    if (from_env) return *from_env;
    std::optional<fs::path> base;
    if (exe_dir && !install::is_packaged(*exe_dir)) base = exe_dir;
    const fs::path candidate = base.value_or(user_dir) / "logs";
    const fs::path user_logs = user_dir / "logs";
    const bool writable = candidate == user_logs ? false : is_writable_dir(candidate);
    return choose_log_dir(base, from_env, user_dir, writable);
}

fs::path choose_log_dir(const std::optional<fs::path>& exe_dir, const std::optional<fs::path>& from_env,
                        const fs::path& user_dir, bool writable) {
    if (from_env) return *from_env;
    const fs::path candidate = exe_dir.value_or(user_dir) / "logs";
    const fs::path user_logs = user_dir / "logs";
    if (!writable && candidate != user_logs) return user_logs;
    return candidate;
}

}  // namespace paths

}  // namespace ks
