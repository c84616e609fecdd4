// Text forms: the diagnostic text of world records, written straight into any char sink.
//
// A record's text form is its type name and its fields in declaration order, values in decimal:
//     Shot { due: 15, from: Cell { x: 1, y: 2 }, target: 7, life: 3, mana: 0 }
// Lists and fixed arrays print as [a, b], ordered maps as {k: v}, sets as {a, b}, pairs and
// triples as (a, b), optionals as None or Some(v), texts quoted, booleans as true or false. The
// world digest hashes these texts, so the names and the field order of every record are part of
// what peers compare.
//
// A record takes part by declaring `static constexpr std::string_view kTextName` and a member
//     template <class V> void fields(V& v) const { v("a", a); v("b", b); }
// A record with no fields prints its name alone. Types with an fmt formatter (Cell, Area,
// GameRng) print through it. A record that wants another form (a tagged union, a wrapped number)
// declares `template <class It> It write_text(It out) const`.
//
// Pure functions over values; callable from any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace ks::game::text {

template <class T>
concept HasFields = requires {
    T::kTextName;
};

template <class T, class It>
concept OwnText = requires(const T& t, It it) {
    { t.write_text(it) } -> std::same_as<It>;
};

template <class It>
It put(It out, std::string_view s) {
    for (char c : s) *out++ = c;
    return out;
}

template <class It, class T>
It write(It out, const T& v);

template <class It, class Range>
It write_list(It out, const Range& r, char open, char close) {
    *out++ = open;
    bool first = true;
    for (const auto& e : r) {
        if (!first) out = put(out, ", ");
        first = false;
        out = write(out, e);
    }
    *out++ = close;
    return out;
}

template <class It>
struct FieldWriter {
    It out;
    bool first = true;
    template <class T>
    void operator()(std::string_view name, const T& value) {
        out = put(out, first ? " { " : ", ");
        first = false;
        out = put(out, name);
        out = put(out, ": ");
        out = write(out, value);
    }
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T, class A>
struct IsVector<std::deque<T, A>> : std::true_type {};
template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class K, class C, class A>
struct IsSet<std::set<K, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type {};
template <class T>
struct IsTuple : std::false_type {};
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};
template <class... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type {};

template <class It, class T>
It write(It out, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        return put(out, v ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        return fmt::format_to(out, "{}", v);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        *out++ = '"';
        for (char c : v) {
            if (c == '"' || c == '\\') *out++ = '\\';
            *out++ = c;
        }
        *out++ = '"';
        return out;
    } else if constexpr (OwnText<T, It>) {
        return v.write_text(out);
    } else if constexpr (HasFields<T>) {
        out = put(out, T::kTextName);
        FieldWriter<It> w{out};
        v.fields(w);
        out = w.out;
        if (!w.first) out = put(out, " }");
        return out;
    } else if constexpr (IsVariant<T>::value) {
        return std::visit([&](const auto& alt) { return write(out, alt); }, v);
    } else if constexpr (IsOptional<T>::value) {
        if (!v) return put(out, "None");
        out = put(out, "Some(");
        out = write(out, *v);
        *out++ = ')';
        return out;
    } else if constexpr (IsTuple<T>::value) {
        *out++ = '(';
        bool first = true;
        std::apply(
            [&](const auto&... e) {
                ((out = put(out, first ? "" : ", "), first = false, out = write(out, e)), ...);
            },
            v);
        *out++ = ')';
        return out;
    } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
        return write_list(out, v, '[', ']');
    } else if constexpr (IsSet<T>::value) {
        return write_list(out, v, '{', '}');
    } else if constexpr (IsMap<T>::value) {
        *out++ = '{';
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) out = put(out, ", ");
            first = false;
            out = write(out, key);
            out = put(out, ": ");
            out = write(out, value);
        }
        *out++ = '}';
        return out;
    } else {
        return fmt::format_to(out, "{}", v);
    }
}

// The text form as a string (tests and diagnostics).
template <class T>
std::string to_string(const T& v) {
    std::string s;
    write(std::back_inserter(s), v);
    return s;
}

}  // namespace ks::game::text

// Declares a record's text name and its fields (up to 10) in declaration order:
//     struct Shot { std::uint64_t due; ...; KS_RECORD(Shot, due, from, target) };
#define KS_TEXT_FIELD_(f) v(#f, f);
#define KS_TEXT_FE1_(m, a) m(a)
#define KS_TEXT_FE2_(m, a, ...) m(a) KS_TEXT_FE1_(m, __VA_ARGS__)
#define KS_TEXT_FE3_(m, a, ...) m(a) KS_TEXT_FE2_(m, __VA_ARGS__)
#define KS_TEXT_FE4_(m, a, ...) m(a) KS_TEXT_FE3_(m, __VA_ARGS__)
#define KS_TEXT_FE5_(m, a, ...) m(a) KS_TEXT_FE4_(m, __VA_ARGS__)
#define KS_TEXT_FE6_(m, a, ...) m(a) KS_TEXT_FE5_(m, __VA_ARGS__)
#define KS_TEXT_FE7_(m, a, ...) m(a) KS_TEXT_FE6_(m, __VA_ARGS__)
#define KS_TEXT_FE8_(m, a, ...) m(a) KS_TEXT_FE7_(m, __VA_ARGS__)
#define KS_TEXT_FE9_(m, a, ...) m(a) KS_TEXT_FE8_(m, __VA_ARGS__)
#define KS_TEXT_FE10_(m, a, ...) m(a) KS_TEXT_FE9_(m, __VA_ARGS__)
#define KS_TEXT_PICK_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, N, ...) N
#define KS_TEXT_FOR_EACH_(m, ...)                                                                     \
    KS_TEXT_PICK_(__VA_ARGS__, KS_TEXT_FE10_, KS_TEXT_FE9_, KS_TEXT_FE8_, KS_TEXT_FE7_, KS_TEXT_FE6_, \
                  KS_TEXT_FE5_, KS_TEXT_FE4_, KS_TEXT_FE3_, KS_TEXT_FE2_, KS_TEXT_FE1_)               \
    (m, __VA_ARGS__)
#define KS_RECORD(Name, ...)                             \
    static constexpr std::string_view kTextName = #Name; \
    template <class V>                                   \
    void fields(V& v) const {                            \
        KS_TEXT_FOR_EACH_(KS_TEXT_FIELD_, __VA_ARGS__)   \
    }
