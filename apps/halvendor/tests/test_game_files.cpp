// The game start's game-file steps on a fixture install with a converted game folder beside it:
// the converted-folder notes and warnings, the published game-data folder, the install mount,
// and the languages of the install. The last test runs the real program on the same fixture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game_files.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/assets/text/language.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/hvpak.hpp"
#include "run_child.hpp"

namespace fs = std::filesystem;
namespace ts = ks::testsupport;
namespace gf = halvendor::game_files;

namespace {

const std::string kTextures = "texfmt-8 bc7-basic alpha-repair soft-edge decontam cutout-mask zstd3";

// An install with a base archive (made for German speakers), Polish speech in a broken pak,
// Spanish speech in its archive, the Russian font sheet, and a converted game folder whose
// texture stamp is older than this build's.
void make_fixture(const fs::path& game) {
    ts::write_hvpak_file(game / "base.hvpak",
                         {ts::stored_entry("data/a.txt", "a"),
                          ts::stored_entry("sound/speech/langid.lua", "ClientLanguage = 0\n")});
    ts::write_file(game / "languages" / "pol" / "SPEECH.PAK", "not a pak");
    ts::write_hvpak_file(game / "languages" / "spa.hvpak",
                         {ts::stored_entry("spa/sound/speech/hello.wav", "hola")});
    ts::write_file(game / "languages" / "rus" / "Font_FontTable_RU_0512_10px.DDS", "dds");
    ts::write_file(game / "gamedata" / "halvendor-setup.json",
                   "{\"install\": \"\", \"stages\": {\"textures\": {\"tool\": \"texfmt-7\"}, "
                   "\"models_hd\": {\"tool\": \"ks-meshhd 10\"}}}");
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
        out.push_back(text.substr(start, lf - start));
    return out;
}

struct CleanSwitches {
    ts::ScopedEnv gamedata{"HALVENDOR_GAMEDATA", nullptr};
    ts::ScopedEnv per_user{"HALVENDOR_NO_PER_USER_GAMEDATA", "1"};
    ts::ScopedEnv config{"HALVENDOR_CONFIG", nullptr};
};

}  // namespace

TEST(GameFilesStart, ConvertedFolderMountAndLanguagesInStartOrder) {
    CleanSwitches clean;
    ts::TempDir t;
    const fs::path game = t / "game", curated = game / "gamedata";
    make_fixture(game);
    halvendor::Settings settings;
    settings.set_int("Language", "Audio", 6);  // Polish: installed, but its pak is broken

    ::testing::internal::CaptureStderr();
    const auto check = gf::check_converted_folder(game, t / "none.cfg");
    const auto mounted = gf::mount_install(game);
    const auto languages =
        gf::start_languages(game, std::nullopt, settings, mounted ? &mounted->base : nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(check.curated, curated);
    EXPECT_EQ(ks::switches::env("HALVENDOR_GAMEDATA"), std::optional<std::string>(curated.string()));
    EXPECT_EQ(std::getenv("HALVENDOR_GAMEDATA"), nullptr);
    ASSERT_TRUE(mounted);
    EXPECT_EQ(ts::to_string(*mounted->base.read("data/a.txt")), "a");
    EXPECT_EQ(languages.install_language, 0);  // read through the install's archive
    EXPECT_EQ(languages.speech, (1u << 6) | (1u << 3));
    EXPECT_EQ(languages.fonts, 1u << 5);
    EXPECT_EQ(languages.speech_language, 6);
    EXPECT_FALSE(languages.speech_index);
    EXPECT_EQ(ks::language::install_language(), 0);
    EXPECT_EQ(ks::language::speech_language(), 6);

    const auto lines = lines_of(err);
    ASSERT_EQ(lines.size(), 3u) << err;
    EXPECT_EQ(lines[0], "kestrivane: curated game folder: " + curated.string());
    EXPECT_EQ(
        lines[1],
        "kestrivane: the converted game folder is stale (textures); re-run halvendor-setup to refresh it "
        "- the converter would write different output");
    EXPECT_TRUE(lines[2].starts_with("kestrivane: speech: cannot mount the Polski speech (")) << lines[2];
}

TEST(GameFilesStart, ChosenSpeechMountedAndLooseFilesNote) {
    CleanSwitches clean;
    ts::TempDir t;
    const fs::path game = t / "game";
    make_fixture(game);
    fs::remove(game / "base.hvpak");  // no paks: loose files, and the install's language is unknown
    ts::write_file(game / "gamedata" / "halvendor-setup.json",
                   "{\"stages\": {\"textures\": {\"tool\": \"" + kTextures + "\"}}}");
    halvendor::Settings settings;
    settings.set_int("Language", "Audio", 3);  // Spanish, from its archive
    settings.set_int("Language", "Text", 5);   // Russian texts: none loaded, so the install's

    ::testing::internal::CaptureStderr();
    gf::check_converted_folder(game, t / "none.cfg");
    const auto mounted = gf::mount_install(game);
    const auto languages = gf::start_languages(game, std::nullopt, settings, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(mounted);
    EXPECT_EQ(lines_of(err),
              (std::vector<std::string>{
                  "kestrivane: curated game folder: " + (game / "gamedata").string(),
                  "kestrivane: note: the install's archives cannot be mounted: ks error [io]: " +
                      game.string() + ": no pak/ folder and no base.hvpak",
                  "kestrivane: note: the install's paks are not mounted; reading loose files"}));
    EXPECT_EQ(languages.install_language, 1);
    EXPECT_EQ(languages.speech_language, 3);
    ASSERT_TRUE(languages.speech_index);
    EXPECT_EQ(ts::to_string(*languages.speech_index->read("sound/speech/hello.wav")), "hola");
    EXPECT_EQ(ks::language::text_language(), 1);

    // A game-data folder already named by the switch is kept: nothing printed, nothing changed.
    ts::ScopedEnv named("HALVENDOR_GAMEDATA", (t / "elsewhere").c_str());
    ::testing::internal::CaptureStderr();
    const auto again = gf::check_converted_folder(game, t / "none.cfg");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(again.curated);
    EXPECT_EQ(ks::switches::env("HALVENDOR_GAMEDATA"),
              std::optional<std::string>((t / "elsewhere").string()));
}

TEST(GameFilesStart, ProgramRunLogsTheChecksBeforeItStops) {
    ts::TempDir t;
    const fs::path game = t / "game";
    make_fixture(game);
    auto r = halvendor::testing::run_child(HALVENDOR_EXE, {"run", "--install", game.string()}, t / "home",
                                           {{"HALVENDOR_LOCAL_INSTALL_ONLY", "1"},
                                            {"HALVENDOR_NO_PER_USER_GAMEDATA", "1"},
                                            {"HALVENDOR_CONFIG", (t / "none.cfg").string()},
                                            {"HALVENDOR_LOG_DIR", (t / "logs").string()}});
    EXPECT_EQ(r.exit_code, 1);
    const std::string curated = "kestrivane: curated game folder: " + (game / "gamedata").string() + "\n";
    const std::string stale = "kestrivane: the converted game folder is stale (textures); ";
    const auto at_curated = r.err.find(curated), at_stale = r.err.find(stale);
    const auto at_end = r.err.find("halvendor: ks error [unsupported]: the interactive game is not part");
    ASSERT_NE(at_curated, std::string::npos) << r.err;
    ASSERT_NE(at_stale, std::string::npos) << r.err;
    ASSERT_NE(at_end, std::string::npos) << r.err;
    EXPECT_LT(at_curated, at_stale);
    EXPECT_LT(at_stale, at_end);
    EXPECT_EQ(r.err.find("reading loose files"), std::string::npos) << r.err;  // base.hvpak mounted

    // A corrupt retail pak: its parse error is logged before the fallback to loose files.
    ts::write_file(game / "pak" / "ks0.pak", "not a pak at all, far too short");
    auto broken =
        halvendor::testing::run_child(HALVENDOR_EXE, {"run", "--install", game.string()}, t / "home",
                                      {{"HALVENDOR_LOCAL_INSTALL_ONLY", "1"},
                                       {"HALVENDOR_NO_PER_USER_GAMEDATA", "1"},
                                       {"HALVENDOR_CONFIG", (t / "none.cfg").string()},
                                       {"HALVENDOR_LOG_DIR", (t / "logs").string()}});
    EXPECT_EQ(broken.exit_code, 1);
    const std::string reason =
        "kestrivane: note: the install's archives cannot be mounted: ks error [parse]: vfs: "
        "parse pak " +
        (game / "pak" / "ks0.pak").string();
    const auto at_reason = broken.err.find(reason);
    const auto at_loose =
        broken.err.find("\nkestrivane: note: the install's paks are not mounted; reading loose files\n");
    ASSERT_NE(at_reason, std::string::npos) << broken.err;
    ASSERT_NE(at_loose, std::string::npos) << broken.err;
    EXPECT_LT(at_reason, at_loose);
}
