// The digest hasher: the fixed vectors (computed independently), the feed conventions and the
// locale-independent float text.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "ks/game/world/digest.hpp"

namespace ks::game {
namespace {

constexpr std::uint64_t kLen = DigestHasher::kLengthTag;

std::uint64_t mix(std::uint64_t s, std::uint64_t w) {
    DigestHasher h(s);
    h.mix(w);
    return h.state();
}

TEST(DigestHasher, FixedVectors) {
    DigestHasher fresh;
    EXPECT_EQ(fresh.state(), 0xcbf29ce484222325ull);
    EXPECT_EQ(fresh.finish(), 0xefd01f60ba992926ull);

    DigestHasher empty;
    empty.write_bytes({});
    EXPECT_EQ(empty.state(), mix(DigestHasher::kSeed, 0 ^ kLen));
    EXPECT_EQ(empty.state(), 0xd7f67e1e342b3b66ull);
    EXPECT_EQ(empty.finish(), 0xaefe1fb299c8470full);

    DigestHasher abc;
    abc.write_str("abc");
    EXPECT_EQ(abc.pending_len(), 3);
    EXPECT_EQ(abc.pending(), 0x636261ull);
    EXPECT_EQ(abc.state(), DigestHasher::kSeed);  // nothing mixed before the flush
    abc.flush();
    EXPECT_EQ(abc.pending_len(), 0);
    EXPECT_EQ(abc.state(), mix(DigestHasher::kSeed, (3ull << 56) ^ 0x636261ull));
    EXPECT_EQ(abc.state(), 0xcd2d674664cb7edbull);
    EXPECT_EQ(abc.finish(), 0xa30c5bf61bc1e873ull);
    abc.flush();  // a second flush with nothing pending changes nothing
    EXPECT_EQ(abc.state(), 0xcd2d674664cb7edbull);
}

TEST(DigestHasher, BytesAndTextGroupsOfEight) {
    const std::string ten = "abcdefghij";
    DigestHasher b;
    b.write_bytes({reinterpret_cast<const std::uint8_t*>(ten.data()), ten.size()});
    EXPECT_EQ(b.state(), 0x451e5086fc1e0e21ull);

    DigestHasher t;
    t.write_str("abcdefghi");  // the eighth byte mixes the word, the ninth stays pending
    EXPECT_EQ(t.pending_len(), 1);
    t.flush();
    EXPECT_EQ(t.state(), 0xdd00676c70626be9ull);

    // Bytes flush pending text first.
    DigestHasher a;
    a.write_str("abc");
    a.write_bytes({});
    EXPECT_EQ(a.state(), mix(0xcd2d674664cb7edbull, kLen));
}

TEST(DigestHasher, FinishIncludesPendingText) {
    // Text written last is part of the result even without an explicit flush.
    DigestHasher a, b;
    a.write_str("abc");
    b.write_str("abd");
    EXPECT_NE(a.finish(), b.finish());
    DigestHasher flushed;
    flushed.write_str("abc");
    flushed.flush();
    EXPECT_EQ(a.finish(), flushed.finish());
    EXPECT_EQ(a.pending_len(), 3);  // finish leaves the hasher as it was
}

TEST(DigestHasher, IntegersAndLengths) {
    DigestHasher a, b, c;
    a.write(std::uint8_t{7});
    b.write(std::uint64_t{7});
    EXPECT_EQ(a.state(), b.state());  // zero-extended
    c.write(std::int16_t{-1});
    EXPECT_EQ(c.state(), mix(DigestHasher::kSeed, 0xFFFFull));  // signed by its bits
    DigestHasher l;
    l.write_len(5);
    EXPECT_EQ(l.state(), mix(DigestHasher::kSeed, 5 ^ kLen));
}

TEST(DigestHasher, FeedConventions) {
    // Maps: length, then key and value in key order.
    std::map<std::uint16_t, std::uint8_t> m{{2, 20}, {1, 10}};
    DigestHasher hm;
    hm.write_map(m, [](DigestHasher& h, std::uint16_t k, std::uint8_t v) {
        h.write(k);
        h.write(v);
    });
    std::uint64_t s = mix(DigestHasher::kSeed, 2 ^ kLen);
    for (auto w : {1, 10, 2, 20}) s = mix(s, static_cast<std::uint64_t>(w));
    EXPECT_EQ(hm.state(), s);

    std::set<std::uint16_t> set{5, 3};
    DigestHasher hs;
    hs.write_set(set, [](DigestHasher& h, std::uint16_t k) { h.write(k); });
    EXPECT_EQ(hs.state(), mix(mix(mix(DigestHasher::kSeed, 2 ^ kLen), 3), 5));

    // Optionals: 0, or 1 and the contents.
    DigestHasher none, some;
    none.write_optional(std::optional<std::uint32_t>{}, [](DigestHasher& h, std::uint32_t v) { h.write(v); });
    some.write_optional(std::optional<std::uint32_t>{9},
                        [](DigestHasher& h, std::uint32_t v) { h.write(v); });
    EXPECT_EQ(none.state(), mix(DigestHasher::kSeed, 0));
    EXPECT_EQ(some.state(), mix(mix(DigestHasher::kSeed, 1), 9));

    // Unions: the variant number, then the fields.
    std::variant<std::uint8_t, std::uint32_t> u = std::uint32_t{77};
    DigestHasher hu;
    hu.write_union(u, [](DigestHasher& h, auto v) { h.write(v); });
    EXPECT_EQ(hu.state(), mix(mix(DigestHasher::kSeed, 1), 77));

    // Queues: length, then front to back.
    std::deque<std::uint8_t> q{4, 6};
    DigestHasher hq;
    hq.write_queue(q, [](DigestHasher& h, std::uint8_t v) { h.write(v); });
    EXPECT_EQ(hq.state(), mix(mix(mix(DigestHasher::kSeed, 2 ^ kLen), 4), 6));
}

TEST(DigestHasher, FormattedTextIsTheSameAsWrittenText) {
    DigestHasher a, b;
    a.write_fmt("Route {{ next: {}, patrol: {} }}", 3, false);
    a.flush();
    b.write_text("Route { next: 3, patrol: false }");
    EXPECT_EQ(a.state(), b.state());
    DigestHasher c;
    c.write_fmt("Route {{ next: {}, patrol: {} }}", 4, false);
    c.flush();
    EXPECT_NE(a.state(), c.state());
}

TEST(DigestHasher, FloatTextIsShortestAndLocaleIndependent) {
    struct Row {
        double x;
        bool single;
        const char* text;
    };
    const Row rows[] = {
        {0.1, true, "0.1"},
        {0.1, false, "0.1"},
        {2.0, true, "2"},
        {-0.015, true, "-0.015"},
        {1e30, true, "1e+30"},
        {0.3, false, "0.3"},
        {1.0 / 3, false, "0.3333333333333333"},
    };
    // A comma-decimal locale, when the system has one, must not change the text.
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    for (const char* loc : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, loc)) break;
    }
    for (const Row& r : rows) {
        std::array<char, 32> buf;
        std::string_view got =
            r.single ? digest::float_text(static_cast<float>(r.x), buf) : digest::float_text(r.x, buf);
        EXPECT_EQ(got, r.text) << r.x;
        DigestHasher a, b;
        if (r.single) {
            a.write_float_text(static_cast<float>(r.x));
        } else {
            a.write_float_text(r.x);
        }
        b.write_str(r.text);
        EXPECT_EQ(a.pending(), b.pending());
        EXPECT_EQ(a.state(), b.state());
    }
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace ks::game
