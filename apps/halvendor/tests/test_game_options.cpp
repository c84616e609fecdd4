// GameOptions::parse: defaults, each option's reading, and the refusal of malformed numbers.
#include <gtest/gtest.h>

#include "game_options.hpp"
#include "ks/testsupport/bytes.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;
using halvendor::AudioMode;
using halvendor::GameOptions;
using halvendor::HudShot;
using ks::testsupport::ScopedEnv;
using ks::testsupport::TempDir;

namespace {

ks::Result<GameOptions> parse(std::vector<std::string> words, AudioMode audio = AudioMode::Normal) {
    words.insert(words.begin(), {"--install", "/games/km"});
    auto o = halvendor::cli::Options::parse(words);
    EXPECT_TRUE(o) << o.error().to_string();
    return GameOptions::parse(*o, audio);
}

std::string error_of(std::vector<std::string> words) {
    auto g = parse(std::move(words));
    if (g) return "(parsed)";
    return g.error().to_string();
}

}  // namespace

TEST(GameOptions, Defaults) {
    auto g = parse({}, AudioMode::Off);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->install, fs::path("/games/km"));
    EXPECT_TRUE(g->border_scroll && g->art && g->cloak);
    EXPECT_FALSE(g->talk || g->charwin || g->autostart);
    EXPECT_EQ(g->talk_npc, 3260u);
    EXPECT_EQ(g->tuning, halvendor::TuningChoice{});
    EXPECT_FALSE(g->hero_cell || g->hero_spells || g->save_sources || g->save_at || g->corpus);
    EXPECT_EQ(g->audio_mode, AudioMode::Off);
}

TEST(GameOptions, Readings) {
    auto g = parse({"--talk-npc",
                    "70",
                    "--hero",
                    "+10,20",
                    "--save-sources",
                    "a; ;b;",
                    "--hud-shots",
                    "1920x1080, 640x480rr ,",
                    "--tuning",
                    "t.conf",
                    "--no-tuning",
                    "--save-at",
                    "+5",
                    "--charwin",
                    "--width",
                    "800",
                    "--no-cloak",
                    "--no-border-scroll",
                    "--no-art",
                    "--config",
                    "c.cfg",
                    "--hero-spells",
                    " 5, +7 ,,65535"});
    ASSERT_TRUE(g) << g.error().to_string();
    EXPECT_TRUE(g->talk);
    EXPECT_EQ(g->talk_npc, 70u);
    EXPECT_EQ(g->hero_cell, std::make_pair(std::uint16_t{10}, std::uint16_t{20}));
    EXPECT_EQ(g->save_sources, (std::vector<fs::path>{"a", "b"}));
    EXPECT_EQ(g->hud_shots, (std::vector<HudShot>{{1920, 1080, false}, {640, 480, true}}));
    EXPECT_EQ(g->tuning.choice, decltype(g->tuning.choice)(halvendor::TuningChoice::None{}));
    EXPECT_EQ(g->save_at, std::optional<std::uint64_t>(5));
    EXPECT_TRUE(g->charwin);
    EXPECT_EQ(g->charwin_width, 800u);
    EXPECT_EQ(g->charwin_height, 1080u);
    EXPECT_FALSE(g->cloak || g->border_scroll || g->art);
    EXPECT_EQ(g->settings_file, std::optional<fs::path>("c.cfg"));
    EXPECT_EQ(g->hero_spells, (std::vector<std::uint16_t>{5, 7, 65535}));
    EXPECT_EQ(parse({"--hero-spells", ""})->hero_spells, std::vector<std::uint16_t>{});  // present, empty
    auto talk = parse({"--talk"});
    EXPECT_TRUE(talk->talk);
    EXPECT_EQ(talk->talk_npc, 3260u);
    auto tuning = parse({"--tuning", "t.conf"});
    EXPECT_EQ(tuning->tuning.choice,
              decltype(tuning->tuning.choice)(halvendor::TuningChoice::File{"t.conf"}));
}

TEST(GameOptions, MalformedNumbersAreRefused) {
    struct Row {
        std::vector<std::string> words;
        std::string error;
    };
    const std::vector<Row> rows = {
        {{"--hero", "10"}, "ks error [schema]: --hero expects X,Y cells, got '10'"},
        {{"--hero", "10,65536"}, "ks error [schema]: --hero expects X,Y cells, got '10,65536'"},
        {{"--hero", "-1,2"}, "ks error [schema]: --hero expects X,Y cells, got '-1,2'"},
        {{"--talk-npc", "x7"}, "ks error [schema]: --talk-npc expects an integer, got 'x7'"},
        {{"--talk-npc", "4294967296"}, "ks error [schema]: --talk-npc expects an integer, got '4294967296'"},
        {{"--save-at", "-5"}, "ks error [schema]: --save-at expects an integer, got '-5'"},
        {{"--charwin", "--width", "wide"}, "ks error [schema]: --width expects an integer, got 'wide'"},
        {{"--charwin", "--height", "1e3"}, "ks error [schema]: --height expects an integer, got '1e3'"},
        {{"--hud-shots", "1920x1080,bad"},
         "ks error [schema]: --hud-shots expects sizes WxH or WxHr, got 'bad' in '1920x1080,bad'"},
        {{"--hud-shots", "64x-3"},
         "ks error [schema]: --hud-shots expects sizes WxH or WxHr, got '64x-3' in '64x-3'"},
    };
    for (const auto& row : rows) EXPECT_EQ(error_of(row.words), row.error) << row.words[0];
    // Without --charwin the window size is not read here (the game start reads it).
    EXPECT_TRUE(parse({"--width", "wide"}));
}

TEST(GameOptions, CorpusMustBeAnExistingFolder) {
    TempDir t;
    fs::create_directories(t / "corpus");
    ks::testsupport::write_file(t / "file", "x");
    {
        ScopedEnv env("KESTRIVANE_CORPUS", (t / "corpus").c_str());
        halvendor::switches::reload_from_environment();
        EXPECT_EQ(parse({})->corpus, std::optional<fs::path>(t / "corpus"));
        EXPECT_EQ(parse({"--corpus", (t / "file").string()})->corpus, std::nullopt);  // no fallback
        fs::create_directory_symlink(t / "corpus", t / "link");
        EXPECT_EQ(parse({"--corpus", (t / "link").string()})->corpus, std::nullopt);
    }
    {
        ScopedEnv env("KESTRIVANE_CORPUS", "");
        halvendor::switches::reload_from_environment();
        EXPECT_EQ(parse({})->corpus, std::nullopt);
    }
    halvendor::switches::reload_from_environment();
}

TEST(GameOptions, DiscoveryWhenNoInstallGiven) {
    TempDir t;
    ScopedEnv home("HOME", (t / "home").c_str());
    ScopedEnv local("HALVENDOR_LOCAL_INSTALL_ONLY", "1");
    ScopedEnv config("HALVENDOR_CONFIG", (t / "none.cfg").c_str());
    ScopedEnv appdata("LOCALAPPDATA", nullptr);
    {
        ScopedEnv env("KESTRIVANE_INSTALL", nullptr);
        auto o = halvendor::cli::Options::parse(std::vector<std::string>{});
        auto g = GameOptions::parse(*o, AudioMode::Normal);
        ASSERT_FALSE(g);
        EXPECT_EQ(g.error().to_string(),
                  "ks error [schema]: no game install found: pass --install DIR, or copy the exe into the "
                  "Kestrivane "
                  "Meridane folder (the settings file, the registry and the Steam libraries are searched)");
    }
    fs::path game = t / "game";
    fs::create_directories(game / "pak");
    ScopedEnv env("KESTRIVANE_INSTALL", game.c_str());
    auto o = halvendor::cli::Options::parse(std::vector<std::string>{});
    auto g = GameOptions::parse(*o, AudioMode::Normal);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->install, game);
}
