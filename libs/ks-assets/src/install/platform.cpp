// Platform calls behind one interface. The Windows branch uses the Win32 calls by name; the
// other branch answers from /proc, the C library and std::filesystem. Nothing here keeps state.
#include "ks/assets/install/platform.hpp"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "ks/assets/install/switches.hpp"
#include "plain_text.hpp"

namespace ks::platform {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
    return switches::env(name);
}

std::optional<fs::path> env_path(const char* name) {
    auto value = switches::env(name);
    if (!value) return std::nullopt;
    return plain_text::utf8_path(*value);
}

std::optional<fs::path> running_program() {
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0 || n >= buf.size()) return std::nullopt;
    buf.resize(n);
    return fs::path(buf);
#else
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
#endif
}

std::uint32_t process_id() {
#ifdef _WIN32
    return static_cast<std::uint32_t>(GetCurrentProcessId());
#else
    return static_cast<std::uint32_t>(::getpid());
#endif
}

std::optional<fs::path> full_path(const fs::path& path) {
    if (path.empty()) return std::nullopt;
#ifdef _WIN32
    const std::wstring& in = path.native();
    if (in.rfind(L"\\\\?\\", 0) == 0) return path;  // the verbatim form stays as it is
    DWORD need = GetFullPathNameW(in.c_str(), 0, nullptr, nullptr);
    if (need == 0) return std::nullopt;
    std::wstring out(need, L'\0');
    DWORD n = GetFullPathNameW(in.c_str(), need, out.data(), nullptr);
    if (n == 0 || n >= need) return std::nullopt;
    out.resize(n);
    return fs::path(out);
#else
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    fs::path normal = abs.lexically_normal();
    // "/a/b/." normalises to "/a/b/": drop the trailing separator so both name one folder.
    std::string text = normal.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
#endif
}

std::optional<std::vector<std::uint8_t>> registry_read_string(RegistryHive hive, RegistryView view,
                                                              std::string_view key, std::string_view value) {
#ifdef _WIN32
    auto widen = [](std::string_view s) {
        int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
        std::wstring w(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
        return w;
    };
    const std::wstring wkey = widen(key), wvalue = widen(value);
    HKEY root = hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    DWORD flags =
        RRF_RT_REG_SZ | (view == RegistryView::Bits32 ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY);
    std::vector<std::uint8_t> buf(kRegistryBufferBytes, 0);
    DWORD size = static_cast<DWORD>(buf.size());
    if (RegGetValueW(root, wkey.c_str(), wvalue.c_str(), flags, nullptr, buf.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    buf.resize(std::min<std::size_t>(size, buf.size()));
    return buf;
#else
    (void)hive, (void)view, (void)key, (void)value;
    return std::nullopt;
#endif
}

namespace {

bool is_kind(const fs::path& p, EntryKind kind) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return false;
    return kind == EntryKind::Folder ? fs::is_directory(st) : !fs::is_directory(st);
}

}  // namespace

std::optional<fs::path> find_entry(const fs::path& dir, std::string_view name, EntryKind kind) {
    fs::path exact = dir / fs::path(std::string(name));
    if (is_kind(exact, kind)) return exact;
#ifdef _WIN32
    return std::nullopt;  // the file system ignores letter case already
#else
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string entry = it->path().filename().native();
        if (!plain_text::ascii_iequal(entry, name)) continue;
        if (!is_kind(it->path(), kind)) continue;
        if (!best || entry < best->filename().native()) best = it->path();
    }
    return best;
#endif
}

std::string program_file_name(std::string_view stem) {
#ifdef _WIN32
    return std::string(stem) + ".exe";
#else
    return std::string(stem);
#endif
}

}  // namespace ks::platform
