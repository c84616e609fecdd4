// Asset helpers: single passes over the caller's data, results built in fresh lists.
#include "ks/assets/formats/asset_utils.hpp"

#include <fmt/format.h>

namespace ks {

namespace des {

std::vector<std::string> section_names(std::span<const DesEntry> entries) {
    std::vector<std::string> out;
    out.reserve(4);
    for (const auto& e : entries)
        if (const DesBlock* b = e.block()) out.push_back(b->name);
    return out;
}

std::vector<std::string> quote_open_sections(std::span<const DesBlock* const> sections, std::size_t n) {
    std::vector<std::string> out;
    if (n >= sections.size()) return out;
    out.reserve(sections.size() - n);
    for (std::size_t i = n; i < sections.size(); ++i) out.push_back(fmt::format("'{}'", sections[i]->name));
    return out;
}

std::vector<std::string> quote_open_sections(std::span<const DesBlock> sections, std::size_t n) {
    std::vector<std::string> out;
    if (n >= sections.size()) return out;
    out.reserve(sections.size() - n);
    for (std::size_t i = n; i < sections.size(); ++i) out.push_back(fmt::format("'{}'", sections[i].name));
    return out;
}

std::vector<NumberedPoint> numbered_vec3(std::span<const DesEntry> entries, std::string_view prefix) {
    std::vector<NumberedPoint> out;
    out.reserve(4);
    for (const auto& e : entries) {
        const DesValue* r = e.record();
        if (!r || !std::string_view(r->key).starts_with(prefix)) continue;
        const std::string_view digits = std::string_view(r->key).substr(prefix.size());
        if (digits.empty()) continue;
        std::uint64_t number = 0;
        bool ok = true;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                ok = false;
                break;
            }
            const auto d = static_cast<std::uint64_t>(c - '0');
            if (number > (UINT64_MAX - d) / 10) {
                ok = false;
                break;
            }
            number = number * 10 + d;
        }
        if (!ok) continue;
        const auto v = record_vec3(*r);
        if (!v) continue;
        out.push_back({number, (*v)[0], (*v)[1], (*v)[2]});
    }
    return out;
}

}  // namespace des

namespace bc_encode {

std::array<float, 3> channel_means(std::array<std::uint8_t, 3> channels, std::span<const Pixel> pixels,
                                   float divisor) {
    std::array<float, 3> sums{};
    for (const Pixel& p : pixels)
        for (std::size_t c = 0; c < 3; ++c) sums[c] += static_cast<float>(p[channels[c] & 3u]);
    for (float& s : sums) s /= divisor;
    return sums;
}

std::vector<Pixel> opaque_pixels(std::span<const std::uint8_t> run) {
    std::vector<Pixel> out;
    out.reserve(4);
    for (std::size_t i = 0; i + 4 <= run.size(); i += 4)
        if (run[i + 3] > 4) out.push_back(Pixel(run.data() + i, 4));
    return out;
}

}  // namespace bc_encode

ScratchDir::~ScratchDir() {
    remove();
}

ScratchDir::ScratchDir(ScratchDir&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

ScratchDir& ScratchDir::operator=(ScratchDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void ScratchDir::remove() noexcept {
    if (path_.empty()) return;
    try {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);  // failures are dropped: whatever stays, stays
    } catch (...) {
        // remove_all may still throw for lack of memory; a destructor must not.
    }
    path_.clear();
}

}  // namespace ks
