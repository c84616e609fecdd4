#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

TEST(SettingsFile, FindKeyTable) {
    struct Row {
        const char* text;
        const char* key;
        std::optional<std::string> want;
    } rows[] = {
        {"Game.Install = C:\\Games\\K\n", "Game.Install", "C:\\Games\\K"},
        {"  game.install   =   /srv/kestrivane  \n", "Game.Install", "/srv/kestrivane"},
        {"GAME.INSTALL=x", "Game.Install", "x"},
        {"Game.Install = a\r\nGame.SaveDir = b\r\n", "Game.SaveDir", "b"},
        {"Game.Install = a\r\n", "Game.Install", "a"},
        {"# Game.Install = commented\nGame.Install = real", "Game.Install", "real"},
        {"   # Game.Install = commented", "Game.Install", std::nullopt},
        {"[Game]\nInstall = x\nGame.Install\n", "Game.Install", std::nullopt},
        {"Game.Install = \"\"\nGame.Install = \"/second\"", "Game.Install", "/second"},
        {"Game.Install =\nGame.Install = later", "Game.Install", "later"},
        {"Game.Install = \"a\"b\"", "Game.Install", "a\"b"},
        {"Game.Install = \"", "Game.Install", "\""},
        {"Game.Install = \"open", "Game.Install", "\"open"},
        {"Game.Install = \" padded \"", "Game.Install", " padded "},
        {"Game.Install1 = x", "Game.Install", std::nullopt},
        {"Game.Install = first\nGame.Install = second", "Game.Install", "first"},
        {"Game.Install = a = b", "Game.Install", "a = b"},
        {"Game.Inställ = x", "game.instÄll", std::nullopt},  // only ASCII letters fold
        {"\xEF\xBB\xBFGame.Install = bom\n", "Game.Install", "bom"},
        {"Other = 1\n\xEF\xBB\xBFGame.Install = bom", "Game.Install", std::nullopt},
        {"", "Game.Install", std::nullopt},
        {"\xE3\x80\x80Game.Install = ideographic space\xE3\x80\x80", "Game.Install", "ideographic space"},
    };
    for (const auto& row : rows) EXPECT_EQ(settings::find_key(row.text, row.key), row.want) << row.text;
}

TEST(SettingsFile, ReadKeyNeedsValidUtf8) {
    TempDir tmp;
    write_file(tmp / "ok.cfg", std::string_view("Game.Install = /x\r\n"));
    write_file(tmp / "bad.cfg", std::string_view("Game.Install = /x\nOther = \xff\n"));
    EXPECT_EQ(settings::read_key(tmp / "ok.cfg", "game.install"), "/x");
    EXPECT_FALSE(settings::read_key(tmp / "bad.cfg", "Game.Install"));
    EXPECT_FALSE(settings::read_key(tmp / "missing.cfg", "Game.Install"));
    EXPECT_FALSE(settings::read_key(tmp.path(), "Game.Install"));  // a folder
}

TEST(SettingsFile, UpdateAutoInstall) {
    TempDir tmp;
    struct Row {
        const char* value;
        bool want;
    } rows[] = {{" FALSE ", false}, {"No", false}, {"off", false},  {"0", false},
                {"1", true},        {"yes", true}, {"maybe", true}, {"\"false\"", false}};
    for (const auto& row : rows) {
        write_file(tmp / "halvendor.cfg", fmt::format("Update.InstallAutomatically = {}\n", row.value));
        EXPECT_EQ(settings::update_auto_install(tmp.path()), row.want) << row.value;
    }
    fs::remove(tmp / "halvendor.cfg");
    EXPECT_TRUE(settings::update_auto_install(tmp.path()));
}

TEST(SettingsFile, LocationRules) {
    TempDir tmp;
    const fs::path exe = tmp / "exe";
    const fs::path docs = tmp / "home" / "Documents" / "Halvendor" / "halvendor.cfg";
    fs::create_directories(exe);
    ScopedEnv home("HOME", (tmp / "home").c_str());
    ScopedEnv profile("USERPROFILE", nullptr);
    ScopedEnv local("LOCALAPPDATA", (tmp / "local").c_str());
    using L = SettingsLocation;

    EXPECT_EQ(settings::documents_path(), docs);
    // Neither file: the portable path, to be created.
    EXPECT_EQ(settings::locate(exe, std::nullopt), L{L::File{exe / "halvendor.cfg"}});
    // Only the Documents file: adopt it.
    write_file(docs, std::string_view("Game.Install = /d\n"));
    EXPECT_EQ(settings::locate(exe, std::nullopt), (L{L::Adopt{exe / "halvendor.cfg", docs}}));
    // Both: the portable one wins.
    write_file(exe / "halvendor.cfg", std::string_view("Game.Install = /p\n"));
    EXPECT_EQ(settings::locate(exe, std::nullopt), L{L::File{exe / "halvendor.cfg"}});
    // An explicit file wins whether it exists or not.
    EXPECT_EQ(settings::locate(exe, tmp / "nope.cfg"), L{L::File{tmp / "nope.cfg"}});
    // No program folder: the Documents file; no home either: nothing.
    EXPECT_EQ(settings::locate(std::nullopt, std::nullopt), L{L::Documents{docs}});
    EXPECT_FALSE(settings::choose_location(std::nullopt, std::nullopt, std::nullopt));
    // A packaged install keeps its settings in the per-user folder, never beside the program.
    EXPECT_EQ(settings::locate(fs::path("/app/bin"), std::nullopt),
              (L{L::Adopt{tmp / "local" / "Halvendor" / "halvendor.cfg", docs}}));
    // USERPROFILE comes before HOME.
    ScopedEnv profile2("USERPROFILE", (tmp / "profile").c_str());
    EXPECT_EQ(settings::documents_path(), tmp / "profile" / "Documents" / "Halvendor" / "halvendor.cfg");
}

TEST(SettingsFile, PathFollowsHalvendorConfig) {
    TempDir tmp;
    {
        ScopedEnv config("HALVENDOR_CONFIG", (tmp / "missing.cfg").c_str());
        EXPECT_EQ(settings::path(), tmp / "missing.cfg");
    }
    ScopedEnv config("HALVENDOR_CONFIG", "");
    auto p = settings::path();
    ASSERT_TRUE(p);
    EXPECT_NE(*p, fs::path(""));
}

TEST(SettingsFile, UserDataDirFallbacks) {
    ScopedEnv local("LOCALAPPDATA", "");
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/p");
    EXPECT_EQ(paths::user_data_dir(), fs::path("/home/p/.local/share/Halvendor"));
    {
        ScopedEnv xdg2("XDG_DATA_HOME", "/xdg");
        EXPECT_EQ(paths::user_data_dir(), fs::path("/xdg/Halvendor"));
        ScopedEnv local2("LOCALAPPDATA", "/win/local");
        EXPECT_EQ(paths::user_data_dir(), fs::path("/win/local/Halvendor"));
    }
    ScopedEnv nohome("HOME", nullptr);
    EXPECT_EQ(paths::user_data_dir(), fs::path(".local/share/Halvendor"));
}

TEST(SettingsFile, PortableFileIsExactlyThreeLines) {
    TempDir tmp;
    const fs::path dir = tmp / "game";
    auto written = settings::write_portable_file(dir);
    ASSERT_TRUE(written) << written.error().to_string();
    ASSERT_TRUE(*written);
    EXPECT_EQ(**written, dir / "halvendor.cfg");
    EXPECT_TRUE(fs::is_directory(dir / "saves"));
    const std::string text = testsupport::to_string(testsupport::read_file(dir / "halvendor.cfg"));
    EXPECT_EQ(text,
              "# Halvendor settings - this copy keeps everything in its own folder.\n"
              "# The options dialog writes this file; the keys are documented in docs/CONFIG-REFERENCE.md.\n"
              "Game.SaveDir = \"" +
                  (dir / "saves").string() + "\"\n");
    // The file names its own saves folder.
    EXPECT_EQ(settings::names_portable_saves(dir, dir / "halvendor.cfg"), dir / "saves");

    // A second call finds the file and writes nothing.
    write_file(dir / "halvendor.cfg", std::string_view("keep"));
    auto again = settings::write_portable_file(dir);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(testsupport::to_string(testsupport::read_file(dir / "halvendor.cfg")), "keep");
}

// The value is written in quotes without escapes, so a quote or a line break in the folder
// path would inject settings lines: such a folder is refused and nothing is created.
TEST(SettingsFile, PortableFileRefusesInjectingPaths) {
    TempDir tmp;
    for (const char* name : {"a\"b", "line\nGame.Install = /evil", "cr\rx"}) {
        const fs::path dir = tmp / name;
        auto written = settings::write_portable_file(dir);
        ASSERT_FALSE(written) << name;
        EXPECT_EQ(written.error().kind(), ErrorKind::Unsupported);
        EXPECT_NE(written.error().to_string().find("double quote or a line break"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir)) << name;
    }
}

TEST(SettingsFile, AdoptCopiesDocumentsFile) {
    TempDir tmp;
    write_file(tmp / "docs" / "halvendor.cfg", std::string_view("Game.Install = /d\n"));
    write_file(tmp / "exe" / "new" / "halvendor.cfg", std::string_view("old"));
    auto adopted =
        settings::adopt_file(tmp / "exe" / "new" / "halvendor.cfg", tmp / "docs" / "halvendor.cfg");
    ASSERT_TRUE(adopted);
    EXPECT_EQ(settings::read_key(*adopted, "Game.Install"), "/d");
    auto missing = settings::adopt_file(tmp / "exe" / "x.cfg", tmp / "docs" / "none.cfg");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

TEST(SettingsFile, NamesPortableSaves) {
    TempDir tmp;
    const fs::path dir = tmp / "Game";
    fs::create_directories(dir / "saves");
    fs::create_directories(tmp / "other");
    fs::create_directory_symlink(dir / "saves", tmp / "link");
    const fs::path cfg = tmp / "s.cfg";
    struct Row {
        std::string value;
        bool names;
    } rows[] = {
        {(dir / "saves").string(), true},
        {(tmp / "GAME" / "SAVES").string(), true},
        {(dir / "x" / ".." / "saves").string(), true},
        {(tmp / "link").string(), false},
        {(tmp / "other").string(), false},
    };
    for (const auto& row : rows) {
        write_file(cfg, "Game.SaveDir = \"" + row.value + "\"\n");
        EXPECT_EQ(settings::names_portable_saves(dir, cfg).has_value(), row.names) << row.value;
    }
    // A relative value that resolves to the folder from the current folder.
    const fs::path old = fs::current_path();
    fs::current_path(tmp.path());
    write_file(cfg, std::string_view("Game.SaveDir = Game/saves\n"));
    EXPECT_EQ(settings::names_portable_saves(dir, cfg), dir / "saves");
    fs::current_path(old);

    EXPECT_EQ(paths::portable_saves_dir(dir), dir / "saves");
    EXPECT_FALSE(paths::portable_saves_dir(tmp / "other"));
    EXPECT_FALSE(paths::portable_saves_dir(std::nullopt));
}

TEST(SettingsFile, LogFolder) {
    TempDir tmp;
    const fs::path user = tmp / "user";
    EXPECT_EQ(paths::choose_log_dir(tmp / "exe", tmp / "env", user, false), tmp / "env");
    EXPECT_EQ(paths::choose_log_dir(tmp / "exe", std::nullopt, user, true), tmp / "exe" / "logs");
    EXPECT_EQ(paths::choose_log_dir(tmp / "exe", std::nullopt, user, false), user / "logs");
    EXPECT_EQ(paths::choose_log_dir(std::nullopt, std::nullopt, user, false), user / "logs");

    ScopedEnv local("LOCALAPPDATA", user.c_str());
    {
        ScopedEnv env("HALVENDOR_LOG_DIR", (tmp / "fromenv").c_str());
        EXPECT_EQ(paths::log_dir(tmp / "exe"), tmp / "fromenv");
        EXPECT_FALSE(fs::exists(tmp / "fromenv"));
    }
    ScopedEnv env("HALVENDOR_LOG_DIR", "");
    EXPECT_EQ(paths::log_dir(tmp / "exe"), tmp / "exe" / "logs");
    EXPECT_TRUE(fs::is_directory(tmp / "exe" / "logs"));
    EXPECT_TRUE(fs::is_empty(tmp / "exe" / "logs"));  // the probe file is gone
    EXPECT_EQ(paths::log_dir(fs::path("/app/bin")), user / "Halvendor" / "logs");
    // A program folder where no folder can be made: the per-user logs.
    write_file(tmp / "blocker", std::string_view("file"));
    EXPECT_EQ(paths::log_dir(tmp / "blocker"), user / "Halvendor" / "logs");
    EXPECT_FALSE(paths::is_writable_dir(tmp / "blocker" / "logs"));
}

}  // namespace
}  // namespace ks
