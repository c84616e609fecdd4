// Run folders: the --run-dir text is taken apart by hand rather than by the path type, so that
// a Windows-style text ("C:\x", "a\..\b") is refused the same way on every platform.
#include "run_dir.hpp"

#include <vector>

namespace halvendor::run_dir {
namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_blank_text(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    return true;
}

}  // namespace

std::string safe_name(std::string_view name) {
    if (name.empty()) return "run";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // One "-" per character: the continuation bytes of a UTF-8 sequence add none.
        if ((c & 0xC0) == 0x80 && i > 0 && static_cast<unsigned char>(name[i - 1]) >= 0x80) continue;
        out += is_name_char(name[i]) ? name[i] : '-';
    }
    return out;
}

ks::Result<std::filesystem::path> resolve(const std::filesystem::path& cwd,
                                          const std::optional<std::string>& run_dir,
                                          std::string_view default_name) {
    if (!run_dir || is_blank_text(*run_dir)) return cwd / ".halvendor-runs" / safe_name(default_name);
    const std::string& text = *run_dir;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            parts.push_back(std::string_view(text).substr(start, i - start));
            start = i + 1;
        }
    }
    bool absolute = text.front() == '/' || text.front() == '\\';
    for (auto part : parts) absolute = absolute || (part.size() >= 2 && part[1] == ':');  // a drive
    if (absolute)
        return ks::fail(ks::ErrorKind::Schema,
                        "--run-dir '{}' is absolute; a run writes only under its own root", text);
    std::filesystem::path out = cwd;
    for (auto part : parts) {
        if (part == "..") return ks::fail(ks::ErrorKind::Schema, "--run-dir '{}' leaves the run root", text);
        if (part.empty() || part == ".") continue;
        out /= std::string(part);
    }
    return out;
}

}  // namespace halvendor::run_dir
