// Record feeds: values into a DigestHasher by the feed conventions.
//
// `digest::feed` walks a value structurally: integers as one integer write each, fixed arrays
// element by element, lists and queues as a length write and then the elements front to back,
// ordered maps and sets as a length write and then the entries in key order (key first),
// optionals as 0 or 1 and the contents, records field by field in their `fields` order. A cell is
// its x then its y. `digest::feed_text` writes a value's text form and flushes, for the
// sections whose owners feed structured values as text.
//
// Pure functions over a hasher the caller owns; callable from any thread.
#pragma once

#include "ks/game/world/digest.hpp"
#include "ks/game/world/figure_record.hpp"
#include "ks/game/world/rng.hpp"
#include "ks/game/world/text_form.hpp"

namespace ks::game::digest {

// Walks a value by the feed conventions. Feeding never writes text, so once the pending text is
// flushed at the start of `feed` no value needs a flush test of its own.
template <class T>
void feed_walk(DigestHasher& h, const T& v);

struct FeedVisitor {
    DigestHasher* h;
    template <class T>
    void operator()(std::string_view, const T& value) {
        feed_walk(*h, value);
    }
};

template <class T>
void feed_walk(DigestHasher& h, const T& v) {
    using namespace text;
    if constexpr (std::is_integral_v<T>) {
        h.write(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        h.write_bytes({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
    } else if constexpr (std::is_same_v<T, Cell>) {
        h.write(v.x);
        h.write(v.y);
    } else if constexpr (std::is_same_v<T, Area>) {
        feed_walk(h, v.min);
        feed_walk(h, v.max);
    } else if constexpr (std::is_same_v<T, GameRng>) {
        h.write(v.a);
        h.write(v.b);
        h.write(v.c);
    } else if constexpr (HasFields<T>) {
        FeedVisitor visitor{&h};
        v.fields(visitor);
    } else if constexpr (IsVariant<T>::value) {
        h.write_union(v, [](DigestHasher& hh, const auto& x) { feed_walk(hh, x); });
    } else if constexpr (IsOptional<T>::value) {
        h.write_optional(v, [](DigestHasher& hh, const auto& x) { feed_walk(hh, x); });
    } else if constexpr (IsTuple<T>::value) {
        std::apply([&](const auto&... e) { (feed_walk(h, e), ...); }, v);
    } else if constexpr (IsArray<T>::value) {
        for (const auto& e : v) feed_walk(h, e);
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
        h.write_queue(v, [](DigestHasher& hh, const auto& x) { feed_walk(hh, x); });
    } else if constexpr (IsMap<T>::value) {
        h.write_map(v, [](DigestHasher& hh, const auto& k, const auto& x) {
            feed_walk(hh, k);
            feed_walk(hh, x);
        });
    } else {
        static_assert(sizeof(T) == 0, "no feed for this type");
    }
}

// A value by the feed conventions, after any pending text.
template <class T>
void feed(DigestHasher& h, const T& v) {
    h.flush();
    feed_walk(h, v);
}

// The value's text form, then a flush.
template <class T>
void feed_text(DigestHasher& h, const T& v) {
    h.flush();
    text::write(h.text_sink(), v);
    h.flush();
}

// One figure record, every field in the order of its `fields` list.
inline void figure_feed(DigestHasher& h, const FigureRecord& figure) {
    feed(h, figure);
}

}  // namespace ks::game::digest
