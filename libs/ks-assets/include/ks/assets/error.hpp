// KsError: the one error value that readers, loaders, converters and commands return.
//
// An error has a kind (one of six, fixed) and an ordered list of message parts, the context
// first and the cause after it. It displays as one line:
//     ks error [parse]: read bytes at offset 0x1c: need 4 bytes, 2 remaining
// Fallible operations return `Result<T>` (an expected value or a KsError); nothing throws.
// Wrapping one error in another is done by text: the outer context first, then the inner
// error's whole display line as one further part.
//
// A plain value: copy it, move it, hand it to any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace ks {

enum class ErrorKind : std::uint8_t {
    Io = 0,
    Parse = 1,
    Schema = 2,
    Unsupported = 3,
    Limit = 4,
    Internal = 5,
};

// "io", "parse", "schema", "unsupported", "limit", "internal".
std::string_view kind_name(ErrorKind kind);

class KsError {
public:
    explicit KsError(ErrorKind kind) : kind_(kind) {}
    KsError(ErrorKind kind, std::string part) : kind_(kind) { parts_.push_back(std::move(part)); }

    // Two parts: the context (usually a path) and the system's text for the failure.
    static KsError from_io(ErrorKind kind, std::string_view context, const std::error_code& ec);

    // Appends a part and returns the error, so parts chain in reading order.
    KsError with(std::string part) && {
        parts_.push_back(std::move(part));
        return std::move(*this);
    }
    KsError with(std::string part) const& {
        KsError copy = *this;
        copy.parts_.push_back(std::move(part));
        return copy;
    }
    template <typename... Args>
    KsError withf(fmt::format_string<Args...> f, Args&&... args) && {
        return std::move(*this).with(fmt::format(f, std::forward<Args>(args)...));
    }

    // Wraps this error under a context: [context, this error's whole display line].
    KsError wrap(ErrorKind kind, std::string context) const;

    ErrorKind kind() const { return kind_; }
    const std::vector<std::string>& parts() const { return parts_; }

    // "ks error [kind]" then ": part" for each part.
    std::string to_string() const;

    friend bool operator==(const KsError&, const KsError&) = default;

private:
    ErrorKind kind_;
    std::vector<std::string> parts_;
};

template <typename T>
using Result = tl::expected<T, KsError>;

using Unexpected = tl::unexpected<KsError>;

// Shorthand for `return fail(ErrorKind::Parse, "msb {} is short", name);` — one formatted part.
template <typename... Args>
Unexpected fail(ErrorKind kind, fmt::format_string<Args...> f, Args&&... args) {
    return Unexpected(KsError(kind, fmt::format(f, std::forward<Args>(args)...)));
}
inline Unexpected fail(KsError error) { return Unexpected(std::move(error)); }

}  // namespace ks

template <>
struct fmt::formatter<ks::KsError> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(const ks::KsError& e, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
template <>
struct fmt::formatter<ks::ErrorKind> : fmt::formatter<std::string_view> {
    template <typename Ctx>
    auto format(ks::ErrorKind k, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(ks::kind_name(k), ctx);
    }
};
