// Name rules: byte-wise ASCII folding only, so names in other scripts pass through unchanged.
#include "ks/assets/formats/texture_names.hpp"

namespace ks::assets {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string name_key(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = file.rfind('.');
    if (dot != std::string_view::npos) file = file.substr(0, dot);
    return ascii_lower(file);
}

bool is_landscape_layer_texture(std::string_view name) {
    std::string lower = ascii_lower(name);
    std::string_view s = lower;
    if (s.ends_with(".tga") || s.ends_with(".dds")) s.remove_suffix(4);
    constexpr std::string_view prefix = "landscape_";
    if (s.size() < 10 || !s.starts_with(prefix)) return false;
    const std::string_view rest = s.substr(prefix.size());
    const auto at = rest.rfind("_l");
    if (at == std::string_view::npos) return false;
    const std::string_view digits = rest.substr(at + 2);
    if (digits.empty()) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace ks::assets
