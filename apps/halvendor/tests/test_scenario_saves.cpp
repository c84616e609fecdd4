// The save folders of a scenario run: run folder names and their refusals, the save folder
// made under the run root, the save list's folders and the log line.
#include <gtest/gtest.h>

#include "ks/testsupport/bytes.hpp"
#include "run_dir.hpp"
#include "save_list.hpp"
#include "scenario_saves.hpp"

namespace fs = std::filesystem;
using ks::testsupport::TempDir;

namespace {

// Runs with the working directory set to `dir`, restoring it afterwards.
struct InFolder {
    fs::path old = fs::current_path();
    explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old); }
};

halvendor::cli::Options options_of(std::vector<std::string> words) {
    auto o = halvendor::cli::Options::parse(words);
    EXPECT_TRUE(o) << o.error().to_string();
    return *o;
}

}  // namespace

TEST(RunDir, NamesAndRefusals) {
    using halvendor::run_dir::resolve;
    using halvendor::run_dir::safe_name;
    EXPECT_EQ(safe_name("my run/1"), "my-run-1");
    EXPECT_EQ(safe_name("Gr\xC3\xB6\xC3\x9F"
                        "e_2"),
              "Gr--e_2");  // one "-" per character
    EXPECT_EQ(safe_name(""), "run");

    const fs::path cwd = "/work/here";
    struct Row {
        std::optional<std::string> run_dir;
        std::string want;  // a path, or the error's text
    };
    const std::vector<Row> rows = {
        {std::nullopt, "/work/here/.halvendor-runs/a-b"},
        {" \t", "/work/here/.halvendor-runs/a-b"},
        {"out/./x//y/", "/work/here/out/x/y"},
        {"out\\x", "/work/here/out/x"},
        {"/abs", "ks error [schema]: --run-dir '/abs' is absolute; a run writes only under its own root"},
        {"\\abs", "ks error [schema]: --run-dir '\\abs' is absolute; a run writes only under its own root"},
        {"C:\\runs",
         "ks error [schema]: --run-dir 'C:\\runs' is absolute; a run writes only under its own root"},
        {"a/../../b", "ks error [schema]: --run-dir 'a/../../b' leaves the run root"},
    };
    for (const Row& row : rows) {
        auto got = resolve(cwd, row.run_dir, "a b");
        EXPECT_EQ(got ? got->string() : got.error().to_string(), row.want) << row.run_dir.value_or("(none)");
    }
}

TEST(ScenarioSaves, FoldersOfTheirOwnRegisteredAndLogged) {
    TempDir t;
    InFolder here(t.path());
    const fs::path cwd = fs::current_path();
    halvendor::GameOptions game;
    game.install = "/games/km";
    ::testing::internal::CaptureStderr();
    auto done = halvendor::scenario::save_folders("quest 3", options_of({}), game);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done) << done.error().to_string();
    const fs::path saves = cwd / ".halvendor-runs" / "scenario-saves" / "quest-3";
    EXPECT_EQ(game.save_dir, saves);
    EXPECT_TRUE(fs::is_directory(saves));
    EXPECT_EQ(game.save_sources, (std::vector<fs::path>{"/games/km/save"}));
    EXPECT_EQ(halvendor::save::list_folders(),
              (halvendor::save::ListFolders{saves.string(), {"/games/km/save"}}));
    EXPECT_EQ(log,
              "\tscenario quest 3: save lists read " + saves.string() +
                  " and [/games/km/save]; Documents\\Halvendor and Documents\\Kestrivane are not read\n");

    // --run-dir moves the folder; given folders are kept as they are and nothing is created.
    halvendor::GameOptions other;
    other.install = "/games/km";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(halvendor::scenario::save_folders("q", options_of({"--run-dir", "runs/7"}), other));
    EXPECT_EQ(other.save_dir, cwd / "runs" / "7" / "q");
    halvendor::GameOptions given;
    given.save_dir = "/elsewhere/saves";
    given.save_sources = std::vector<fs::path>{"/a", "/b"};
    ASSERT_TRUE(halvendor::scenario::save_folders("q", options_of({}), given));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(given.save_dir, fs::path("/elsewhere/saves"));
    EXPECT_FALSE(fs::exists("/elsewhere/saves"));
    EXPECT_EQ(halvendor::save::list_folders(),
              (halvendor::save::ListFolders{"/elsewhere/saves", {"/a", "/b"}}));
}

TEST(ScenarioSaves, RefusalsRegisterNothing) {
    TempDir t;
    InFolder here(t.path());
    halvendor::save::set_list_folders("before", {});
    halvendor::GameOptions game;
    auto refused = halvendor::scenario::save_folders("q", options_of({"--run-dir", "../up"}), game);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "ks error [schema]: --run-dir '../up' leaves the run root");
    // A file where the folder should be made.
    ks::testsupport::write_file(fs::current_path() / "blocked", "x");
    auto blocked = halvendor::scenario::save_folders("q", options_of({"--run-dir", "blocked"}), game);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind(), ks::ErrorKind::Io);
    EXPECT_NE(blocked.error().to_string().find((fs::current_path() / "blocked" / "q").string()),
              std::string::npos)
        << blocked.error().to_string();
    EXPECT_FALSE(game.save_dir);
    EXPECT_EQ(halvendor::save::list_folders().save_folder, "before");
}
