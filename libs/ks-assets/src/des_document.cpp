// Description tree entries and the three-number value conversion.
#include "ks/assets/des_document.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

#include "plain_text.hpp"

namespace ks {

DesEntry::DesEntry(Kind kind) : kind_(std::move(kind)) {}
DesEntry::DesEntry(DesEntry&&) noexcept = default;
DesEntry& DesEntry::operator=(DesEntry&&) noexcept = default;
DesEntry::~DesEntry() = default;

DesEntry DesEntry::item(std::string line) {
    return DesEntry(Kind(DesItem{std::move(line)}));
}
DesEntry DesEntry::record(std::string key, std::string value, std::string line) {
    return DesEntry(Kind(DesValue{std::move(line), std::move(key), std::move(value)}));
}
DesEntry DesEntry::block(DesBlock block) {
    return DesEntry(Kind(std::make_unique<DesBlock>(std::move(block))));
}
const DesBlock* DesEntry::as_block() const {
    auto* p = std::get_if<std::unique_ptr<DesBlock>>(&kind_);
    return p ? p->get() : nullptr;
}

namespace des {

namespace {

// A decimal number in single precision: optional sign, digits, optional fraction and exponent.
std::optional<float> parse_float(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    // Only digits, a point and an exponent may follow the sign: no "inf", "nan" or hex forms.
    if (body.empty() || !(std::isdigit(static_cast<unsigned char>(body.front())) || body.front() == '.'))
        return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    float value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too small for a float is not an error: it rounds towards zero. Too large is infinite.
        double wide = 0;
        const auto [wend, wec] = std::from_chars(first, last, wide, std::chars_format::general);
        if (wend != last || (wec != std::errc() && wec != std::errc::result_out_of_range))
            return std::nullopt;
        if (!(std::fabs(wide) < 1.0)) return std::nullopt;
        return static_cast<float>(wide);
    }
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::array<float, 3>> record_vec3(const DesValue& record) {
    std::array<float, 3> out{};
    std::size_t count = 0;
    std::string_view rest = record.value;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = plain_text::trim(rest.substr(0, comma));
        if (count == 3) return std::nullopt;
        const auto v = parse_float(piece);
        if (!v) return std::nullopt;
        out[count++] = *v;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (count != 3) return std::nullopt;
    return out;
}

}  // namespace des

}  // namespace ks
