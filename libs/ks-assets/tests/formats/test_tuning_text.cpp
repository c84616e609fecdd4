#include <gtest/gtest.h>

#include "ks/assets/formats/tuning_text.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/tuning.hpp"

namespace ks {
namespace {

using namespace ks::tuning;
using testsupport::to_bytes;

struct Accepted {
    std::string name;
    TuningValue value;
    std::uint64_t line;
    friend bool operator==(const Accepted&, const Accepted&) = default;
};

std::vector<Accepted> accepted(const TuningText& t) {
    std::vector<Accepted> out;
    for (const auto& item : t.items)
        out.push_back(
            {std::string(section_name(item.entry->section)) + "." + item.entry->key, item.value, item.line});
    return out;
}

TEST(TuningText, AcceptsEveryKind) {
    const std::string text =
        "\xEF\xBB\xBF# a comment\r\n"
        "\r\n"
        "  CAMERA.zoom_distance = 10, 20.5 ,30,40   ; trailing comment\r\n"
        "camera.ease_seconds=-1e-1\n"
        "net.port = +25001\n"
        "net.discovery = OFF\n"
        "net.name = \"my # name; here\"   # comment after the quotes\n"
        "Net.name = plain words\n"
        "combat.chase_limit = -3";
    const TuningText t = parse_text(to_bytes(text), testsupport::tuning_registry());
    const std::vector<Accepted> want = {
        {"camera.zoom_distance", TuningValue{std::vector<float>{10, 20.5f, 30, 40}}, 3},
        {"camera.ease_seconds", TuningValue{-0.1f}, 4},
        {"net.port", TuningValue{std::int64_t{25001}}, 5},
        {"net.discovery", TuningValue{false}, 6},
        {"net.name", TuningValue{std::string("plain words")}, 8},  // the later line wins
        {"combat.chase_limit", TuningValue{std::int64_t{-3}}, 9},
    };
    EXPECT_EQ(accepted(t), want);
    ASSERT_EQ(t.problems.size(), 1u);
    EXPECT_EQ(t.problems[0],
              (TuningProblem{"net.name is given again (first at line 7); this line's value wins", 8}));
    // The entry pointers lead into the registry given.
    EXPECT_EQ(t.items[3].entry, &testsupport::tuning_registry()[2].entries[1]);
}

TEST(TuningText, EveryProblemWithItsLine) {
    const std::string text =
        "no equals sign here\n"
        "zoom_distance = 1\n"
        "camra.zoom_distance = 1,2,3,4\n"
        "camera.zoom = 1\n"
        "loot.max_drop_items = 3\n"
        "camera.ease_seconds = fast\n"
        "camera.ease_seconds = 1e39\n"
        "camera.ease_seconds = nan\n"
        "camera.zoom_distance = 1,2,3\n"
        "camera.zoom_distance = 1,,2,3\n"
        "net.port = 1.5\n"
        "net.port = 99999999999999999999\n"
        "net.discovery = maybe\n"
        "net.name = \"\"\n"
        "net.name =\n"
        "net.port = 7";
    const TuningText t = parse_text(to_bytes(text), testsupport::tuning_registry());
    const std::vector<TuningProblem> want = {
        {"\"no equals sign here\" has no \"=\": expected section.key = value", 1},
        {"key \"zoom_distance\" has no section: expected section.key", 2},
        {"unknown section \"camra\"; the sections are camera, input, audio, weather, effects, render, "
         "combat, loot, "
         "campaign, fog, rts, sim, light, net",
         3},
        {"unknown key \"zoom\" in section camera", 4},
        {"unknown key \"max_drop_items\" in section loot", 5},
        {"camera.ease_seconds wants a finite number, found \"fast\"", 6},
        {"camera.ease_seconds wants a finite number, found \"1e39\"", 7},
        {"camera.ease_seconds wants a finite number, found \"nan\"", 8},
        {"camera.zoom_distance wants 4 comma-separated numbers, found \"1,2,3\"", 9},
        {"camera.zoom_distance wants 4 comma-separated numbers, found \"1,,2,3\"", 10},
        {"net.port wants a whole number, found \"1.5\"", 11},
        {"net.port wants a whole number, found \"99999999999999999999\"", 12},
        {"net.discovery wants true/false, on/off, yes/no or 1/0, found \"maybe\"", 13},
        {"net.name wants a text that is not empty, found \"\"\"\"", 14},
        {"net.name wants a text that is not empty, found \"\"", 15},
    };
    EXPECT_EQ(t.problems, want);
    ASSERT_EQ(t.items.size(), 1u);
    EXPECT_EQ(t.items[0].line, 16u);

    const TuningText empty = parse_text({}, testsupport::tuning_registry());
    EXPECT_TRUE(empty.problems.empty() && empty.items.empty());
    // Invalid UTF-8 in a text value is replaced, not passed on.
    const TuningText bad = parse_text(to_bytes("net.name = a\xFF"), testsupport::tuning_registry());
    ASSERT_EQ(bad.items.size(), 1u);
    EXPECT_EQ(std::get<std::string>(bad.items[0].value.v), "a\uFFFD");
}

TEST(TuningText, SectionNamesAndUserPath) {
    const std::vector<TuningSection> some = {TuningSection::Net, TuningSection::Camera, TuningSection::Sim};
    EXPECT_EQ(section_names(some), (std::vector<std::string>{"net", "camera", "sim"}));
    // The per-user file lives in the per-user folder on every platform: the Windows variable,
    // else XDG_DATA_HOME, else ~/.local/share (an empty variable counts as unset).
    struct Row {
        const char* local;
        const char* xdg;
        std::filesystem::path want;
    } rows[] = {
        {"/users/x/local", "/xdg", "/users/x/local/Halvendor/tuning.conf"},
        {"", "/xdg", "/xdg/Halvendor/tuning.conf"},
        {nullptr, nullptr, "/home/p/.local/share/Halvendor/tuning.conf"},
    };
    testsupport::ScopedEnv home("HOME", "/home/p");
    for (const Row& row : rows) {
        testsupport::ScopedEnv local("LOCALAPPDATA", row.local);
        testsupport::ScopedEnv xdg("XDG_DATA_HOME", row.xdg);
        EXPECT_EQ(config_path(), row.want) << row.want;
    }
}

}  // namespace
}  // namespace ks
