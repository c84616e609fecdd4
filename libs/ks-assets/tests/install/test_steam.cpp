#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/steam.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/install_tree.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;

TEST(Vdf, LineValueTable) {
    struct Row {
        const char* line;
        std::optional<std::string> want;
    } rows[] = {
        {"\t\t\"path\"\t\t\"D:\\\\Games\\\\Steam\"", "D:\\Games\\Steam"},
        {"\"path\" \"D:\\\\Games\" // comment", std::nullopt},
        {"\"Path\"\t\"x\"", std::nullopt},
        {"\"paths\"\t\"x\"", std::nullopt},
        {"\"path\"\t\"x\\\"", "x\\"},  // a backslash before the closing quote stays
        {"\"path\"\t\"a\\\"b\"", "a\"b"},
        {"\"path\"\t\"a\"b\"", "a\"b"},  // inner quotes are ordinary characters
        {"\"path\"\"\"", ""},
        {"\"path\"", std::nullopt},
        {"\"path\" \"", std::nullopt},
        {"path \"x\"", std::nullopt},
        {"  \"path\"  \"/home/p/lib\"  ", "/home/p/lib"},
    };
    for (const auto& row : rows) EXPECT_EQ(vdf::line_value(row.line, "path"), row.want) << row.line;

    EXPECT_EQ(vdf::values("{\r\n\"path\" \"a\"\r\n  {\n\"path\" \"b\"\n}\n\"path\" \"c\"", "path"),
              (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Steam, ManifestAppId) {
    struct Row {
        const char* name;
        std::optional<std::uint32_t> want;
    } rows[] = {
        {"appmanifest_300.acf", 300},
        {"APPMANIFEST_300.ACF", 300},
        {"appmanifest_+7.acf", 7},
        {"appmanifest_.acf", std::nullopt},
        {"appmanifest_-5.acf", std::nullopt},
        {"appmanifest_4294967296.acf", std::nullopt},
        {"appmanifest_1.acf.bak", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(steam::manifest_app_id(fs::path("/lib/steamapps") / row.name), row.want) << row.name;
}

TEST(Steam, RootsFromEnvironment) {
    ScopedEnv pf86("ProgramFiles(x86)", "/pf86");
    ScopedEnv pf("ProgramFiles", "/PF86");  // the same folder by path key: listed once
    ScopedEnv drive("SystemDrive", "C:\\");
    ScopedEnv home("HOME", "/home/p");
    const steam::Folders want = {
        "/pf86/Steam",
        "C:\\Steam",
        "/home/p/.steam/steam",
        "/home/p/.local/share/Steam",
        "/home/p/Library/Application Support/Steam",
        "/home/p/.var/app/com.valvesoftware.Steam/data/Steam",
    };
    EXPECT_EQ(steam::roots(), want);
}

TEST(Steam, LibraryFoldersFromVdf) {
    TempDir tmp;
    const fs::path root = tmp / "steam";
    const fs::path lib2 = tmp / "Lib2";
    fs::create_directories(lib2 / "steamapps");
    fs::create_directories(tmp / "nosteamapps");
    testsupport::write_library_folders(root,
                                       {root, lib2, tmp / "LIB2", tmp / "nosteamapps", tmp / "missing"});
    const steam::Folders libs = steam::library_folders({root, tmp / "absent-root"});
    EXPECT_EQ(libs, (steam::Folders{root, lib2}));
}

TEST(Steam, FindAppByInstallDir) {
    TempDir tmp;
    const fs::path lib = tmp / "lib";
    testsupport::write_app_manifest(lib, 100, "Other Game");
    testsupport::write_app_manifest(lib, 300, "Kestrivane Meridane Gold", "APPMANIFEST_300.ACF");
    EXPECT_EQ(steam::find_app_by_install_dir(lib, "KESTRIVANE meridane"), 300u);
    EXPECT_FALSE(steam::find_app_by_install_dir(lib, "not there"));
    EXPECT_FALSE(steam::find_app_by_install_dir(tmp / "nolib", "kestrivane"));
}

TEST(Steam, InstallCandidates) {
    TempDir tmp;
    const fs::path lib = tmp / "lib";
    const fs::path common = lib / "steamapps" / "common";
    testsupport::write_app_manifest(lib, 300, "KM");
    testsupport::write_app_manifest(lib, 300, "Upper", "APPMANIFEST_300.ACF");  // case counts in the listing
    testsupport::write_app_manifest(lib, 300, "Zero Padded", "appmanifest_0300.acf");
    testsupport::write_app_manifest(lib, 500, "Kestrivane Meridane");
    testsupport::write_app_manifest(lib, 600, "Something Else");

    auto with_app = steam::install_candidates({lib}, 300u);
    std::sort(with_app.begin() + 1, with_app.end());
    EXPECT_EQ(with_app, (steam::Folders{common / "KM", common / "Kestrivane Meridane"}));

    // Without an app number, every game folder in common is a candidate, whatever its name.
    testsupport::make_retail_game_folder(common / "Renamed");
    fs::create_directories(common / "NotAGame");
    auto without = steam::install_candidates({lib}, std::nullopt);
    EXPECT_EQ(without, (steam::Folders{common / "Kestrivane Meridane", common / "Renamed"}));
}

// An installdir is joined below the library's common folder: absolute values and ".." parts
// would point anywhere on the disk, so only one plain folder name is accepted.
TEST(Steam, InstallDirCannotLeaveTheLibrary) {
    TempDir tmp;
    const fs::path lib = tmp / "lib";
    testsupport::make_retail_game_folder(tmp / "elsewhere");
    for (const std::string& dir : {(tmp / "elsewhere").string(), std::string("../../../elsewhere"),
                                   std::string("kestrivane meridane/../../../../elsewhere"),
                                   std::string(".."), std::string("a\\..\\..\\x"), std::string("")}) {
        fs::remove_all(lib);
        testsupport::write_app_manifest(lib, 300, dir);
        EXPECT_TRUE(steam::install_candidates({lib}, 300u).empty()) << dir;
    }
}

}  // namespace
}  // namespace ks
