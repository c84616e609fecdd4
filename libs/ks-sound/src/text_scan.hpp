// Helpers of the declarative text readers of the sound library (the ambience rows and the effect
// sound table): ASCII case and white space, and a work budget that bounds a scan over a text by a
// fixed multiple of its length, so that no crafted text makes a scan quadratic.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ks::sound::text_scan {

inline bool ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view trim(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A run of digits and full stops (with an optional leading hyphen) read as a decimal number, no
// exponent; none when the whole run is not one. A run too long for the type reads as the infinity
// or zero it tends to.
template <typename T>
std::optional<T> decimal_number(std::string_view run) {
    if (run.empty()) return std::nullopt;
    T value = 0;
    const char* end = run.data() + run.size();
    auto [ptr, ec] = std::from_chars(run.data(), end, value, std::chars_format::fixed);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        const std::string copy(run);
        if constexpr (std::is_same_v<T, float>) return std::strtof(copy.c_str(), nullptr);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Bytes a scan may examine (and so, at most, copy into what it returns): 16 per byte of the text
// and a fixed allowance. Honest texts need a handful per byte.
class WorkBudget {
  public:
    explicit WorkBudget(std::size_t text_length)
        : left_(static_cast<std::uint64_t>(text_length) * 16 + 65'536) {}
    // False once the budget is spent.
    bool spend(std::uint64_t bytes) {
        left_ = bytes > left_ ? 0 : left_ - bytes;
        return left_ > 0;
    }
    bool spent() const { return left_ == 0; }

  private:
    std::uint64_t left_;
};

// Whether positions handed to `commented` in ascending order stand after a "--" on their own line.
// Walks the text once, whatever the number of questions.
class LineComments {
  public:
    explicit LineComments(std::string_view text) : text_(text) {}
    bool commented(std::size_t at) {
        for (; pos_ < at && pos_ < text_.size(); ++pos_) {
            if (text_[pos_] == '\n') {
                line_start_ = pos_ + 1;
                dashes_ = false;
            } else if (text_[pos_] == '-' && pos_ > line_start_ && text_[pos_ - 1] == '-') {
                dashes_ = true;
            }
        }
        return dashes_;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_start_ = 0;
    bool dashes_ = false;
};

}  // namespace ks::sound::text_scan
