// The tuning text reader: line handling, value syntax by kind, and every problem with its line.
#include <gtest/gtest.h>

#include "ks/game/tuning_entries.hpp"
#include "ks/game/tuning_text.hpp"

namespace ks::game {
namespace {

namespace t = tuning;

TEST(TuningText, LinesCommentsBomAndCrlf) {
    const std::string text =
        "\xEF\xBB\xBF# a comment line\r\n"
        "\r\n"
        "  camera.ease_seconds = 0.5   ; trailing comment\r\n"
        "NET.name = \"a # b ; c\"  # comment after a quoted text\n"
        "net.discovery=OFF\n"
        "camera.zoom_distance = 1, 2 ,3,4\n"
        "audio.sample_rate = +48000";  // last line without a line feed
    TuningParse p = t::parse_text(text, t::registry());
    EXPECT_TRUE(p.problems.empty()) << p.problems.front().message;
    ASSERT_EQ(p.items.size(), 5u);
    EXPECT_EQ(p.items[0].entry, &t::camera::ease_seconds);
    EXPECT_EQ(p.items[0].value, TuningValue::of_float(0.5f));
    EXPECT_EQ(p.items[0].line, 3u);
    EXPECT_EQ(p.items[1].entry, &t::net::name);
    EXPECT_EQ(p.items[1].value, TuningValue::of_text("a # b ; c"));
    EXPECT_EQ(p.items[1].line, 4u);
    EXPECT_EQ(p.items[2].value, TuningValue::of_bool(false));
    EXPECT_EQ(p.items[3].value, TuningValue::of_floats({1, 2, 3, 4}));
    EXPECT_EQ(p.items[4].value, TuningValue::of_int(48000));
    EXPECT_EQ(p.items[4].line, 7u);
}

TEST(TuningText, ValuesByKind) {
    struct Row {
        const TuningEntry* entry;
        const char* text;
        std::optional<TuningValue> want;
    };
    const Row rows[] = {
        {&t::camera::ease_seconds, "-2.5e-1", TuningValue::of_float(-0.25f)},
        {&t::camera::ease_seconds, "inf", std::nullopt},
        {&t::camera::ease_seconds, "nan", std::nullopt},
        {&t::camera::ease_seconds, "1e40", std::nullopt},
        {&t::camera::ease_seconds, "0,5", std::nullopt},
        {&t::camera::ease_seconds, "", std::nullopt},
        {&t::audio::sample_rate, "-7", TuningValue::of_int(-7)},
        {&t::audio::sample_rate, "9223372036854775807", TuningValue::of_int(INT64_MAX)},
        {&t::audio::sample_rate, "9223372036854775808", std::nullopt},
        {&t::audio::sample_rate, "1.5", std::nullopt},
        {&t::audio::sample_rate, "+", std::nullopt},
        {&t::net::upnp, "Yes", TuningValue::of_bool(true)},
        {&t::net::upnp, "on", TuningValue::of_bool(true)},
        {&t::net::upnp, "0", TuningValue::of_bool(false)},
        {&t::net::upnp, "2", std::nullopt},
        {&t::net::name, "\"\"", std::nullopt},
        {&t::net::name, "bob", TuningValue::of_text("bob")},
        {&t::net::name, "\"\"x\"\"", TuningValue::of_text("\"x\"")},  // one pair removed
        {&t::camera::scroll_speeds, "1,2", TuningValue::of_floats({1, 2})},
        {&t::camera::scroll_speeds, "1,2,3", std::nullopt},
        {&t::camera::scroll_speeds, "1,,2", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.entry->key) + " = " + r.text);
        t::ValueParse v = t::parse_value(*r.entry, r.text);
        EXPECT_EQ(v.value, r.want);
        EXPECT_EQ(v.problem.empty(), r.want.has_value());
    }
}

TEST(TuningText, ProblemsCarryTheirLine) {
    const std::string text =
        "camera.ease_seconds\n"           // 1: no "="
        "ease_seconds = 1\n"              // 2: no section
        "cam.ease_seconds = 1\n"          // 3: unknown section
        "camera.Ease_seconds = 1\n"       // 4: keys are exact
        "camera.ease_seconds = fast\n"    // 5: not a number
        "camera.zoom_distance = 1,2,3\n"  // 6: wrong count
        "net.name = \"\"\n"               // 7: empty text
        "camera.far = 100\n"              // 8: accepted
        "camera.far = 200\n";             // 9: repeated, this one wins
    TuningParse p = t::parse_text(text, t::registry());
    std::vector<TuningProblem> want = {
        {"\"camera.ease_seconds\" is not a setting; write section.key = value", 1},
        {"\"ease_seconds\" has no section; write section.key = value", 2},
        {"unknown section \"cam\" (the sections are camera, input, audio, weather, effects, render, combat, "
         "loot, campaign, fog, rts, sim, light, net)",
         3},
        {"unknown key \"Ease_seconds\" in section camera", 4},
        {"camera.ease_seconds: \"fast\" is not a finite decimal number", 5},
        {"camera.zoom_distance: wants 4 numbers, the line gives 3", 6},
        {"net.name: the text is empty", 7},
        {"camera.far is set again (first on line 8); this line wins", 9},
    };
    EXPECT_EQ(p.problems, want);
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[1].value, TuningValue::of_float(200));
    EXPECT_EQ(p.items[1].line, 9u);
}

}  // namespace
}  // namespace ks::game
