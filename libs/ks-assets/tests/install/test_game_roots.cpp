#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/install/game_roots.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/install_tree.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

TEST(GameRoots, ConvertedFolderTest) {
    TempDir tmp;
    fs::create_directories(tmp / "models" / "models_hd");
    write_file(tmp / "file-textures" / "textures", std::string_view("x"));
    testsupport::write_install_manifest(tmp / "manifest", "/retail");
    fs::create_directories(tmp / "upper" / "Textures_HD");
    EXPECT_TRUE(gamedata::is_converted_folder(tmp / "models"));
    EXPECT_FALSE(gamedata::is_converted_folder(tmp / "file-textures"));
    EXPECT_TRUE(gamedata::is_converted_folder(tmp / "manifest"));
    EXPECT_TRUE(gamedata::is_converted_folder(tmp / "upper"));
    EXPECT_FALSE(gamedata::is_converted_folder(tmp / "missing"));
}

TEST(GameRoots, CandidatesInRankOrder) {
    TempDir tmp;
    const fs::path exe = tmp / "exe", install = tmp / "install";
    fs::create_directories(exe / "textures");  // the program's folder holds converted data itself
    fs::create_directories(install);
    write_file(tmp / "s.cfg", "Game.Gamedata = " + (tmp / "from-settings").string() + "\n");
    ScopedEnv local("LOCALAPPDATA", (tmp / "local").c_str());
    ScopedEnv no_per_user("HALVENDOR_NO_PER_USER_GAMEDATA", nullptr);
    {
        ScopedEnv env("HALVENDOR_GAMEDATA", (tmp / "env").c_str());
        EXPECT_EQ(gamedata::candidates(install, exe, tmp / "s.cfg"),
                  (std::vector<fs::path>{tmp / "env", tmp / "from-settings", exe, exe / "gamedata",
                                         install / "gamedata", tmp / "local" / "Halvendor" / "gamedata"}));
    }
    ScopedEnv env("HALVENDOR_GAMEDATA", "");
    // No settings file given: Game.Gamedata is not read; the per-user switch counts for any value.
    ScopedEnv off("HALVENDOR_NO_PER_USER_GAMEDATA", "0");
    EXPECT_EQ(gamedata::candidates(install, std::nullopt, std::nullopt),
              (std::vector<fs::path>{install / "gamedata"}));
}

TEST(GameRoots, FindTakesFirstExistingFolder) {
    TempDir tmp;
    const fs::path exe = tmp / "exe", install = tmp / "install";
    fs::create_directories(exe / "textures");
    fs::create_directories(install / "models_hd");
    ScopedEnv no_per_user("HALVENDOR_NO_PER_USER_GAMEDATA", "1");
    {
        ScopedEnv env("HALVENDOR_GAMEDATA", (tmp / "missing").c_str());
        EXPECT_EQ(gamedata::find(install, exe, std::nullopt), exe);  // program's folder beats the install
    }
    ScopedEnv env("HALVENDOR_GAMEDATA", nullptr);
    fs::remove_all(exe / "textures");
    fs::create_directories(install / "gamedata");
    EXPECT_EQ(gamedata::find(install, exe, std::nullopt), install);
    fs::remove_all(install / "models_hd");
    EXPECT_EQ(gamedata::find(install, exe, std::nullopt), install / "gamedata");
    fs::remove_all(install / "gamedata");
    EXPECT_FALSE(gamedata::find(install, exe, std::nullopt));
}

TEST(GameRoots, ManifestInstallMember) {
    TempDir tmp;
    struct Row {
        std::string text;
        std::optional<std::string> want;
    } rows[] = {
        {R"({"install":" /retail "})", " /retail "},
        {"{\"install\":\"/r\"}\n\n", "/r"},
        {R"({"install":5})", std::nullopt},
        {R"({"install":"   "})", std::nullopt},
        {R"({"other":"x"})", std::nullopt},
        {R"(["install"])", std::nullopt},
        {R"({"install":"/r"} trailing)", std::nullopt},
        {"not json", std::nullopt},
        {"{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + ",\"install\":\"/r\"}", std::nullopt},
    };
    for (const auto& row : rows) {
        write_file(tmp / "halvendor-setup.json", row.text);
        EXPECT_EQ(install::manifest_install(tmp.path()), row.want) << row.text.substr(0, 60);
    }
    // The folder's own manifest decides even when it is broken and gamedata/ holds a good one.
    testsupport::write_install_manifest(tmp / "gamedata", "/from-gamedata");
    EXPECT_FALSE(install::manifest_install(tmp.path()));
    fs::remove(tmp / "halvendor-setup.json");
    EXPECT_EQ(install::manifest_install(tmp.path()), "/from-gamedata");
}

TEST(GameRoots, PicksDataAndScriptFolders) {
    TempDir tmp;
    const fs::path game = tmp / "game", retail = tmp / "retail";
    fs::create_directories(retail / "script");
    fs::create_directories(retail / "data");
    fs::create_directories(game / "Data");  // copied from Windows in another letter case
    testsupport::write_install_manifest(game, retail.string());

    const GameRoots roots = GameRoots::for_folder(game);
    ASSERT_EQ(roots.install, retail);
    EXPECT_EQ(roots.data_dir(), game / "Data");
    EXPECT_FALSE(roots.from_install("data"));
    EXPECT_EQ(roots.script_dir(), retail / "script");
    EXPECT_TRUE(roots.from_install("script"));

    // Neither root has the folder: the game folder's own path comes back.
    EXPECT_EQ(install::pick_subfolder(game, retail, "maps"), game / "maps");
    EXPECT_FALSE(roots.from_install("maps"));

    // Without a manifest there is no install.
    const GameRoots bare = GameRoots::for_folder(retail);
    EXPECT_FALSE(bare.install);
    EXPECT_EQ(bare.script_dir(), retail / "script");
    EXPECT_FALSE(bare.from_install("script"));
}

}  // namespace
}  // namespace ks
