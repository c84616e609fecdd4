#include <gtest/gtest.h>

#include "ks/sound/names/names.hpp"

namespace ks::sound {
namespace {

using Names = std::vector<std::string>;

Names files_of(std::string_view body) {
    auto cue = drw_sound::parse_entry(body);
    return cue ? cue->files : Names{};
}

TEST(EffectSounds, RangesExpand) {
    struct Row {
        const char* piece;
        Names names;
    } rows[] = {
        {"hit1-3", {"hit1", "hit2", "hit3"}},
        {"hit01-03", {"hit1", "hit2", "hit3"}},
        {"hit3-1", {"hit3-1"}},
        {"hit-3", {"hit-3"}},
        {"hit1-x3", {"hit1-x3"}},
        {"a-b1-2", {"a-b1", "a-b2"}},
        {"hit0-32", {"hit0-32"}},
        {"hit99999999999-99999999999", {"hit99999999999-99999999999"}},
    };
    for (const auto& r : rows) EXPECT_EQ(drw_sound::expand_range(r.piece), r.names) << r.piece;
    EXPECT_EQ(drw_sound::expand_range("hit0-31").size(), 32u);
}

TEST(EffectSounds, FileValues) {
    struct Row {
        const char* body;
        Names files;
    } rows[] = {
        {"File = \"a\"", {"a"}},
        {"File = {\"a, b\", \"c\"}", {"a", "b", "c"}},
        {"File = {3, \"a\", 1, \"b\"}", {"a", "a", "a", "b"}},
        {"File = {0, \"a\"}", {"a"}},
        {"File = {99999999999999999999999, \"a\"}", {"a"}},
        {"File = \"a\", Volume = 2", {"a"}},
        {"File = \"a,b\"", {}},  // cut at the comma inside the quotes: never closed
        {"File = {\"a\", \"b}", {}},
        {"File = {}", {}},
        {"File {\"a\"}", {}},
        {"Volume = 1", {}},
        {"File = {\" x1-2 ,, \"}", {"x1", "x2"}},
    };
    for (const auto& r : rows) EXPECT_EQ(files_of(r.body), r.files) << r.body;
    EXPECT_EQ(files_of("File = {40, \"a\"}").size(), 16u);
}

TEST(EffectSounds, NumberFields) {
    const auto one = drw_sound::parse_entry("File = \"a\"");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, (EffectCue{{"a"}, 1.0f, 15.0f, 100.0f, false}));
    struct Row {
        const char* field;
        float volume;
    } rows[] = {{"Volume = -0.5", -0.5f},
                {"Volume = .5", 0.5f},
                {"Volume = 1e3", 1.0f},
                {"Volume = x", 1.0f},
                {"Volume\t=\u00a07", 7.0f}};
    for (const auto& r : rows)
        EXPECT_EQ(drw_sound::parse_entry(std::string("File = \"a\", ") + r.field)->volume, r.volume)
            << r.field;
    EXPECT_FALSE(drw_sound::parse_entry("File = \"a\", Atmo = 0")->atmo);
    EXPECT_TRUE(drw_sound::parse_entry("File = \"a\", Atmo = 1")->atmo);
    const auto far = drw_sound::parse_entry("FallOffMax = 300, File = \"a\", FallOffMin = 2");
    EXPECT_EQ(far->fall_off_min, 2.0f);
    EXPECT_EQ(far->fall_off_max, 300.0f);
}

TEST(EffectSounds, TheTable) {
    const EffectCueTable table = drw_sound::parse(R"(-- sounds
local Data = {
    Hit = { File = {"hit1-2"}, Volume = 0.5 },
    -- Commented = { File = "c" },
    Broken = { File = "unclosed },
    Later = { File = "l" }, x = 3 -- Quiet = { File = "q" }
    hit = { File = "second" },
    NoFile = { Volume = 2 },
}
Outside = { File = "o" }
)");
    EXPECT_EQ(table.size(), 2u);
    ASSERT_NE(table.get("HIT"), nullptr);
    EXPECT_EQ(table.get("Hit")->files, Names{"second"});
    ASSERT_NE(table.get("later"), nullptr);
    EXPECT_EQ(table.get("commented"), nullptr);
    EXPECT_EQ(table.get("quiet"), nullptr);
    EXPECT_EQ(table.get("outside"), nullptr);

    EXPECT_TRUE(drw_sound::parse("\x1bLua local Data = { A = { File = \"a\" } }").empty());
    EXPECT_TRUE(drw_sound::parse("local Data = { A = { File = \"a\" }").empty());
    EXPECT_EQ(
        drw_sound::empty_table_note("\x1bLua\x40"),
        "sound: script/DrwSound.lua gave no cues (this copy is compiled): the effect and fight sounds are "
        "silent until the install's loose declarative copy is present");
    EXPECT_NE(drw_sound::empty_table_note("x").find("(no cue table in it)"), std::string::npos);
}

TEST(EffectSounds, WeightsCannotMultiplyATextWithoutBound) {
    std::string body = "local Data = { A = { File = {16, \"";
    for (int i = 0; i < 20'000; ++i) body += "n0-31,";
    body += "\"} } }";
    testing::internal::CaptureStderr();
    const EffectCueTable table = drw_sound::parse(body);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(table.get("a"), nullptr);
    EXPECT_LT(table.get("a")->files.size(), 20'000u * 512u);
    EXPECT_NE(err.find("the text scan stopped at its work bound"), std::string::npos);
}

}  // namespace
}  // namespace ks::sound
