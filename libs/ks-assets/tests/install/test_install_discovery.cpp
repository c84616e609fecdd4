#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/install.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/install_tree.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

// A fake machine: HOME with a Steam install and a second library, a program folder, a settings
// file and a Windows-style program folder with publisher folders. Every variable the discovery
// reads is set or cleared for the test's lifetime.
struct FakeMachine {
    TempDir tmp;
    fs::path home = tmp / "home";
    fs::path steam_root = home / ".local" / "share" / "Steam";
    fs::path library2 = tmp / "SteamLibrary";
    fs::path exe = tmp / "apps" / "bin";
    fs::path settings = tmp / "halvendor.cfg";
    fs::path program_files = tmp / "pf";
    std::vector<std::unique_ptr<ScopedEnv>> env;

    FakeMachine() {
        for (const char* name :
             {"ProgramFiles(x86)", "ProgramW6432", "SystemDrive", "USERPROFILE", "LOCALAPPDATA",
              "XDG_DATA_HOME", "HALVENDOR_LOCAL_INSTALL_ONLY", "KESTRIVANE_INSTALL"})
            env.push_back(std::make_unique<ScopedEnv>(name, nullptr));
        env.push_back(std::make_unique<ScopedEnv>("HOME", home.c_str()));
        env.push_back(std::make_unique<ScopedEnv>("ProgramFiles", program_files.c_str()));
        fs::create_directories(exe);
        testsupport::write_library_folders(steam_root, {steam_root, library2});
        testsupport::write_app_manifest(library2, 300, "Kestrivane Meridane");
        testsupport::make_retail_game_folder(library2 / "steamapps" / "common" / "Kestrivane Meridane");
        testsupport::make_retail_game_folder(program_files / "Tarvex" / "Kestrivane Meridane");
        write_file(settings, "Game.Install = " + (tmp / "from-settings").string() + "\n");
    }

    InstallSearch request() const {
        InstallSearch s;
        s.explicit_dir = tmp / "explicit";
        s.from_env = tmp / "env";
        s.exe_dir = exe;
        s.settings_file = settings;
        s.steam = true;
        s.system_wide = true;
        return s;
    }
};

std::vector<InstallCandidate> list(std::initializer_list<std::pair<fs::path, int>> rows) {
    std::vector<InstallCandidate> out;
    for (const auto& [p, g] : rows) out.push_back({p, static_cast<std::uint8_t>(g)});
    return out;
}

TEST(InstallDiscovery, GathersRankedGroups) {
    FakeMachine m;
    const auto got = install::gather_candidates(m.request(), false);
    const fs::path apps = m.tmp / "apps";
    EXPECT_EQ(got, list({
                       {m.tmp / "explicit", 0},
                       {m.tmp / "env", 1},
                       {m.exe, 2},
                       {m.exe / "gamefiles_shard", 2},
                       {apps, 2},
                       {apps / "gamefiles_shard", 2},
                       {m.tmp / "from-settings", 3},
                       {m.library2 / "steamapps" / "common" / "Kestrivane Meridane", 5},
                       {m.program_files / "Tarvex" / "Kestrivane Meridane", 6},
                   }));
    // The near gathering stops after group 3.
    const auto near = install::gather_candidates(m.request(), true);
    EXPECT_EQ(near, std::vector<InstallCandidate>(got.begin(), got.begin() + 7));
}

TEST(InstallDiscovery, RepeatsKeepTheirFirstPlace) {
    FakeMachine m;
    const fs::path steam_game = m.library2 / "steamapps" / "common" / "Kestrivane Meridane";
    auto s = m.request();
    s.explicit_dir = steam_game;
    s.from_env = fs::path(steam_game.string() + "/.");  // the same folder written differently
    write_file(m.settings,
               "game.install = " +
                   (m.tmp / "STEAMLIBRARY" / "steamapps" / "common" / "kestrivane meridane").string());
    const auto got = install::gather_candidates(s, false);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (InstallCandidate{steam_game, 0}));
    EXPECT_EQ(std::count_if(
                  got.begin(), got.end(),
                  [&](const auto& c) { return install::path_key(c.path) == install::path_key(steam_game); }),
              1);
    EXPECT_TRUE(
        std::none_of(got.begin(), got.end(), [](const auto& c) { return c.group == 1 || c.group == 3; }));
}

TEST(InstallDiscovery, SearchPrefersNearGroupsAndFallsBackToSteam) {
    FakeMachine m;
    // Nothing near is a game folder: Steam answers (registry reads nothing here).
    auto found = install::search(m.request());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (InstallCandidate{m.library2 / "steamapps" / "common" / "Kestrivane Meridane", 5}));

    // The program's parent folder is a game folder: pass 1 answers it.
    testsupport::make_retail_game_folder(m.tmp / "apps");
    found = install::search(m.request());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (InstallCandidate{m.tmp / "apps", 2}));

    // A Game.Install naming a game folder outranks nothing nearer but beats Steam.
    fs::remove_all(m.tmp / "apps" / "pak");
    testsupport::make_hvpak_game_folder(m.tmp / "from-settings");
    found = install::search(m.request());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->group, 3);
}

TEST(InstallDiscovery, LocalOnlySwitch) {
    FakeMachine m;
    auto highest = [&] {
        std::uint8_t g = 0;
        for (const auto& c : install::gather_candidates(m.request(), false)) g = std::max(g, c.group);
        return g;
    };
    struct Row {
        const char* value;
        bool local;
    } rows[] = {{"1", true}, {"true", false}, {"yes", false}, {"", false}, {"01", false}, {"1 ", false}};
    for (const auto& row : rows) {
        ScopedEnv e("HALVENDOR_LOCAL_INSTALL_ONLY", row.value);
        EXPECT_EQ(highest() <= 3, row.local) << '"' << row.value << '"';
    }
    ScopedEnv e("HALVENDOR_LOCAL_INSTALL_ONLY", "1");
    EXPECT_FALSE(install::search(m.request()));
}

TEST(InstallDiscovery, NeverWritesAndNeverFails) {
    FakeMachine m;
    // Unreadable and odd inputs: a settings path that is a folder, a broken libraryfolders.vdf,
    // a manifest that is not UTF-8, a missing explicit folder.
    write_file(m.steam_root / "steamapps" / "libraryfolders.vdf",
               std::string_view("\"path\" \"\xff\"\n{{{{"));
    write_file(m.library2 / "steamapps" / "appmanifest_9.acf", std::string_view("\"installdir\" \"\xfe\""));
    auto s = m.request();
    s.settings_file = m.tmp.path();
    const auto before = testsupport::tree_snapshot(m.tmp.path());
    for (bool near : {true, false}) (void)install::gather_candidates(s, near);
    (void)install::search(s);
    EXPECT_EQ(testsupport::tree_snapshot(m.tmp.path()), before);

    InstallSearch empty;
    empty.exe_dir = m.tmp / "nowhere";
    EXPECT_FALSE(install::search(empty));
}

TEST(InstallDiscovery, SettingsFileRules) {
    FakeMachine m;
    auto s = m.request();
    s.settings_file = m.tmp / "missing.cfg";
    auto got = install::gather_candidates(s, true);
    EXPECT_TRUE(std::none_of(got.begin(), got.end(), [](const auto& c) { return c.group == 3; }));
    // A relative value is used unchanged.
    write_file(m.settings, std::string_view("Game.Install = relative/dir\n"));
    got = install::gather_candidates(m.request(), true);
    ASSERT_EQ(got.back().group, 3);
    EXPECT_EQ(got.back().path, fs::path("relative/dir"));
}

TEST(InstallDiscovery, AppNumberComesFromAnEarlierCandidate) {
    FakeMachine m;
    // The library's game folder has another name; the app number declared by the explicit
    // folder (not itself a game folder) leads to it through its manifest.
    testsupport::write_app_manifest(m.library2, 300, "Renamed");
    fs::remove_all(m.library2 / "steamapps" / "common");
    testsupport::make_retail_game_folder(m.library2 / "steamapps" / "common" / "Renamed");
    write_file(m.tmp / "explicit" / "steam_appid.txt", std::string_view("  300\nsecond line\n"));
    const auto got = install::gather_candidates(m.request(), false);
    const InstallCandidate want{m.library2 / "steamapps" / "common" / "Renamed", 5};
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end());
}

TEST(InstallDiscovery, SteamAppIdTable) {
    TempDir tmp;
    struct Row {
        const char* text;
        std::optional<std::uint32_t> want;
    } rows[] = {
        {"  4242 \r\nsecond\n", 4242}, {"+7", 7},          {"-7", std::nullopt}, {"12ab", std::nullopt},
        {"\xff", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        write_file(tmp / "steam_appid.txt", std::string_view(row.text));
        EXPECT_EQ(install::steam_app_id(tmp.path()), row.want) << row.text;
    }
    // Falling back to the listing: "<N>_install.vdf" in any letter case.
    write_file(tmp / "55_INSTALL.VDF", std::string_view(""));
    EXPECT_EQ(install::steam_app_id(tmp.path()), 55u);
    fs::remove(tmp / "55_INSTALL.VDF");
    write_file(tmp / "_install.vdf", std::string_view(""));
    EXPECT_FALSE(install::steam_app_id(tmp.path()));
    EXPECT_FALSE(install::steam_app_id(tmp / "missing"));
}

TEST(InstallDiscovery, StoreFolders) {
    TempDir tmp;
    const fs::path tarvex = tmp / "Tarvex";
    for (const char* name : {"KestrivaneMeridane", "Kestrivane-Gold", "KESTRIVANE", "Kestri vane", "Other"})
        testsupport::make_retail_game_folder(tarvex / name);
    fs::create_directories(tarvex / "Kestrivane Empty");
    testsupport::make_retail_game_folder(tmp / "GOG Galaxy" / "Games" / "Kestrivane");
    const auto got = install::scan_store_folders({tmp.path(), tmp / "."});
    EXPECT_EQ(got, (std::vector<fs::path>{tmp / "GOG Galaxy" / "Games" / "Kestrivane", tarvex / "KESTRIVANE",
                                          tarvex / "Kestrivane-Gold", tarvex / "KestrivaneMeridane"}));

    ScopedEnv pf("ProgramFiles", tmp.path().c_str());
    ScopedEnv w64("ProgramW6432", tmp.path().c_str());
    ScopedEnv pf86("ProgramFiles(x86)", nullptr);
    ScopedEnv drive("SystemDrive", nullptr);
    EXPECT_EQ(install::store_folder_candidates(), got);
}

TEST(InstallDiscovery, ProgramAtTheRootGivesTwoCandidates) {
    InstallSearch s;
    s.exe_dir = fs::path("/");
    const auto got = install::gather_candidates(s, true);
    EXPECT_EQ(got, list({{"/", 2}, {fs::path("/") / "gamefiles_shard", 2}}));
}

TEST(InstallDiscovery, DiscoverTakesCommandLineAsIs) {
    auto found = install::discover(fs::path("/not/a/game"), std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (InstallCandidate{"/not/a/game", 0}));
    EXPECT_EQ(install::group_label(0), "--install");
    EXPECT_EQ(install::group_label(6), "a usual GOG/retail folder");
}

}  // namespace
}  // namespace ks
