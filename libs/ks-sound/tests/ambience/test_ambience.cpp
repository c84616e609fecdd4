#include <gtest/gtest.h>

#include "ks/sound/ambience/ambience.hpp"
#include "ks/testsupport/lua40_chunk.hpp"
#include "ks/testsupport/sound_scripts.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;
using SV = ts::ScriptValue;

ts::ScriptCall col(std::string function, std::vector<SV> args) {
    return ts::ScriptCall::method("EnvSoundCol", std::move(function), std::move(args));
}

Ambience compiled(const std::vector<ts::ScriptCall>& calls, std::string* log = nullptr) {
    const ts::ByteVec chunk = ts::script_chunk(calls);
    testing::internal::CaptureStderr();
    Ambience a = ambience::load(chunk);
    const std::string err = testing::internal::GetCapturedStderr();
    if (log) *log = err;
    return a;
}

Ambience text(std::string_view source) {
    return ambience::load(ts::to_bytes(source));
}

TEST(AmbienceRows, TextureNames) {
    struct Row {
        const char* name;
        std::optional<std::uint16_t> n;
    } rows[] = {{"landscape_island_5", std::nullopt},   {"landscape_island_+05", 5},
                {"Landscape_Island_005_dark", 5},       {"landscape_island_x05", std::nullopt},
                {"landscape_islandx999", std::nullopt}, {"landscape_island_999", 999}};
    for (const auto& r : rows) EXPECT_EQ(ambience::texture_number(r.name), r.n) << r.name;

    const auto calls = std::vector<ts::ScriptCall>{
        col("AttachTexture", {SV::str("landscape_island_5"), SV::str("Snow")}),
        col("AttachTexture", {SV::str("landscape_island_+05"), SV::str("Grass")}),
        col("AttachTexture", {SV::str("landscape_island_005_dark"), SV::str("Swamp")}),
        col("AttachTexture", {SV::str("landscape_island_007")}),
    };
    const Ambience from_chunk = compiled(calls);
    EXPECT_EQ(from_chunk.textures, (std::map<std::uint16_t, std::string>{{5, "grass"}, {7, ""}}));
    EXPECT_EQ(text(ts::script_text(calls)).textures,
              (std::map<std::uint16_t, std::string>{{5, "grass"}}));  // the last call has no comma
}

TEST(AmbienceRows, CompiledRows) {
    std::string log;
    const Ambience a = compiled(
        {
            ts::ScriptCall::method("EnvSoundMgr", "SetMasterVolume", {SV::num(1)}),
            col("Reset", {}),
            col("AttachSound", {SV::str("Bird"), SV::num(80), SV::num(5), SV::num(1), SV::str("Grass")}),
            col("AttachSound", {SV::str("Wolf"), SV::num(1), SV::num(2), SV::num(300), SV::str("Snow")}),
            col("AttachSound", {SV::str("Frog"), SV::num(1), SV::num(2), SV::num(-4)}),
            col("AttachSound", {SV::num(12), SV::str("loud")}),
            col("AttachSound", {SV::str("")}),
            col("Missing", {}),
            col("AttachSound", {SV::str("after")}),
        },
        &log);
    const std::vector<AmbienceRow> want{
        {"bird", "grass", 80, 5, 1}, {"wolf", "snow", 1, 2, 255}, {"frog", "", 1, 2, 0}, {"12", "", 0, 0, 0}};
    EXPECT_EQ(a.rows, want);
    EXPECT_EQ(log.rfind("kestrivane: sound: script/sndenvsounds.lua: ", 0), 0u) << log;
    EXPECT_NE(log.find("(the ambience keeps the rows it recorded)"), std::string::npos);
}

TEST(AmbienceRows, TextRowsMatchTheCompiledOnes) {
    const std::vector<AmbienceRow> bird{{"bird", "grass", 80, 5, 1}};
    EXPECT_EQ(text("EnvSoundCol:AttachSound(\"Bird\",80,5,1,\"Grass\")").rows, bird);
    // Blanks after the commas: every field is trimmed before its quotes are stripped.
    EXPECT_EQ(text("EnvSoundCol:AttachSound( \"Bird\", 80, 5, 1, \"Grass\" )").rows, bird);
    struct Row {
        const char* source;
        std::vector<AmbienceRow> rows;
    } rows[] = {
        {"AttachSound(\"a\",1e1,x,300,\"c\",extra)", {{"a", "c", 10, 0, 0}}},
        {"AttachSound(\"a\",1,2,+7,\"c\")", {{"a", "c", 1, 2, 7}}},
        {"AttachSound(\"\",1,2,3,\"\")", {{"", "", 1, 2, 3}}},
        {"AttachSound(\"a\",1,2,3)", {}},
        {"-- AttachSound(\"a\",1,2,3,\"c\")", {}},
        {"x = \"--\"; AttachSound(\"a\",1,2,3,\"c\")", {}},
        {"AttachSound(\"a,b)\",1,2,3,\"c\")", {{"a", "3", 0, 1, 2}}},  // ")" in quotes; commas split all
        {"AttachSound(\"a\",1,2,3,\"c\"", {}},
        {"AttachSound", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(text(r.source).rows, r.rows) << r.source;
    EXPECT_EQ(text("\x1bLu").rows.size(), 0u);  // three bytes: scanned as text
}

TEST(AmbienceRows, LoopingScriptRunsOutOfItsBudget) {
    ts::Lua40Function f;
    f.code = {ts::op40::s(ts::op40::JMP, -1), ts::op40::u(ts::op40::END)};
    testing::internal::CaptureStderr();
    const Ambience a = ambience::load(ts::write_lua40_chunk(f));
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "kestrivane: sound: script/sndenvsounds.lua: step budget of 10000000 instructions exhausted (the "
        "ambience keeps the rows it recorded)\n");
    EXPECT_TRUE(a.rows.empty());
}

TEST(AmbienceRows, CraftedTextStopsAtItsWorkBound) {
    // Every call's arguments run to the end of the text: without a bound this is quadratic.
    std::string crafted;
    for (int i = 0; i < 200'000; ++i) crafted += "AttachSound(";
    crafted += ",,,,)";
    testing::internal::CaptureStderr();
    const Ambience a = text(crafted);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_LT(a.rows.size(), 200'000u);
    EXPECT_NE(err.find("the text scan stopped at its work bound"), std::string::npos);
}

TEST(AmbienceRows, ClimateLoops) {
    EXPECT_EQ(ambience::climate_loop(" Swamp "), "atmo_swamp_loop_night");
    EXPECT_EQ(ambience::climate_loop("SNOW"), "atmo_snow_loop_wind");
    EXPECT_EQ(ambience::climate_loop("forest"), std::nullopt);
}

}  // namespace
}  // namespace ks::sound
