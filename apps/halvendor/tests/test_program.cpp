// The real program as a child process: version and usage texts, parser errors and exit codes,
// the game log, the "no install" report, discovery with a fixture install and the hand-over.
#include <gtest/gtest.h>

#include <regex>

#include "cli.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/install_tree.hpp"
#include "ks/testsupport/stand_in_programs.hpp"
#include "run_child.hpp"
#include "version.hpp"

namespace fs = std::filesystem;
using halvendor::testing::files_in;
using halvendor::testing::run_child;
using halvendor::testing::text_of;
using ks::testsupport::TempDir;

namespace {
const fs::path kExe = HALVENDOR_EXE;
}

TEST(Program, VersionAndHelp) {
    TempDir t;
    auto v = run_child(kExe, {"--version", "--bogus"}, t / "home");
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_EQ(v.out, halvendor::version_line() + "\n");
    EXPECT_TRUE(std::regex_match(v.out, std::regex("halvendor [0-9]+\\.[0-9]+\\.[0-9]+ \\([0-9a-f]+\\)\n|"
                                                   "halvendor [0-9]+\\.[0-9]+\\.[0-9]+ \\(unknown\\)\n")));
    EXPECT_FALSE(
        fs::exists(t / "home" / ".local" / "share" / "Halvendor" / "logs"));  // a tool run keeps no log

    auto h = run_child(kExe, {"--help"}, t / "home");
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_EQ(h.out, halvendor::cli::usage_text());
    EXPECT_EQ(h.err, "");
}

TEST(Program, ParserErrorsExitOne) {
    TempDir t;
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{"--headless=yes"}, "halvendor: ks error [schema]: --headless is a flag and takes no value\n"},
        {{"--frames"}, "halvendor: ks error [schema]: --frames needs a value (--frames <value>)\n"},
        {{"-h"}, "halvendor: ks error [schema]: unknown command '-h'; known commands: run, play, sheet\n"},
        {{"--steps", "1", "--width", "x", "--no-audio", "--no-intro", "run", "--install", "/nonexistent"},
         "halvendor: ks error [schema]: --width expects an integer, got 'x'\n"},
    };
    for (const auto& row : rows) {
        auto r = run_child(kExe, row.args, t / "home");
        EXPECT_EQ(r.exit_code, 1) << row.args[0];
        EXPECT_TRUE(r.err.ends_with(row.err)) << r.err;
        EXPECT_EQ(r.err.find("halvendor: "), r.err.size() - row.err.size());  // one error line, at the end
    }
    auto unknown = run_child(kExe, {"--help", "--nope"}, t / "home");
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_TRUE(
        unknown.err.starts_with("halvendor: ks error [schema]: unknown option --nope; known options: "
                                "--headless, --placeholder, --help,"));
    EXPECT_TRUE(unknown.err.ends_with("--freegame <value>, --version\n"));
    EXPECT_EQ(unknown.out, "");
}

TEST(Program, GameLogNamingPruningAndCapture) {
    TempDir t;
    fs::path logs = t / "logs";
    for (int i = 0; i < 12; ++i)
        ks::testsupport::write_file(logs / fmt::format("halvendor-2000010{}-000000-{}.log", i % 9 + 1, i),
                                    "old\n");
    fs::create_directories(logs / "halvendor-x.log");  // a folder is never pruned
    auto r = run_child(kExe, {"--log-dir", logs.string(), "--version"}, t / "home");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, halvendor::version_line() + "\n");  // still reaches the console
    auto all = files_in(logs, "halvendor-", ".log");
    ASSERT_EQ(all.size(), 11u);  // nine older files, the folder, and the new log
    EXPECT_TRUE(fs::is_directory(logs / "halvendor-x.log"));
    std::optional<fs::path> fresh;
    for (const auto& p : all)
        if (std::regex_match(p.filename().string(),
                             std::regex("halvendor-20[0-9]{6}-[0-9]{6}-[0-9]+\\.log")) &&
            !p.filename().string().starts_with("halvendor-2000"))
            fresh = p;
    ASSERT_TRUE(fresh);
    std::string log = text_of(*fresh);
    EXPECT_TRUE(log.starts_with(halvendor::product_line() + "\nstarted: "));
    EXPECT_NE(log.find("\nsystem: linux "), std::string::npos);
    EXPECT_NE(log.find("\nexe: " + fs::canonical(kExe).string() + "\n"), std::string::npos);
    EXPECT_NE(log.find("\narguments: [\"--log-dir\", \"" + logs.string() + "\", \"--version\"]\n-----\n"),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(log, std::regex("\n\\[\\+ +[0-9]+\\.[0-9]{3}s\\] halvendor [0-9.]+ \\(")));
}

TEST(Program, NoInstallReport) {
    TempDir t;
    auto r =
        run_child(kExe, {"run", "--log-dir", (t / "logs").string()}, t / "home",
                  {{"HALVENDOR_LOCAL_INSTALL_ONLY", "1"}, {"HALVENDOR_CONFIG", (t / "none.cfg").string()}});
    EXPECT_EQ(r.exit_code, 1);
    std::string exe_dir = fs::path(kExe).parent_path().string();
    std::string expected =
        "halvendor: ks error [schema]: No Kestrivane Meridane installation was found (the game folder is the "
        "one that "
        "holds the folder `pak`).\n\nIt looked in: " +
        exe_dir + " and its parent folder, the settings file " + (t / "none.cfg").string() +
        ", the Windows registry entries of the retail installer, your Steam libraries and the usual GOG and "
        "retail "
        "folders (GOG Galaxy\\Games, GOG Games, Tarvex).\n\nTo fix it, do one of these:\n- copy "
        "halvendor.exe into "
        "your Kestrivane Meridane folder and start it from there;\n- or add the line   Game.Install = "
        "\"<your "
        "Kestrivane Meridane folder>\"   to " +
        (t / "none.cfg").string() +
        ";\n- or start it with   --install \"<your Kestrivane Meridane folder>\".\n";
    EXPECT_EQ(r.err, expected);
    // The failure is in the game log too, timed, with its FATAL line.
    auto logs = files_in(t / "logs", "halvendor-", ".log");
    ASSERT_EQ(logs.size(), 1u);
    std::string log = text_of(logs[0]);
    EXPECT_TRUE(
        std::regex_search(log, std::regex("\\[\\+ +[0-9.]+s\\] halvendor: ks error \\[schema\\]: No ")));
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[\\+ +[0-9.]+s\\] FATAL: ks error \\[schema\\]: No ")));
}

TEST(Program, FixtureInstallGetsPastDiscovery) {
    TempDir t;
    fs::path game = t / "game";
    ks::testsupport::make_retail_game_folder(game);
    auto r = run_child(kExe, {"run"}, t / "home",
                       {{"HALVENDOR_LOCAL_INSTALL_ONLY", "1"},
                        {"KESTRIVANE_INSTALL", game.string()},
                        {"HALVENDOR_LOG_DIR", (t / "logs").string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("kestrivane: install: " + game.string() + " (found KESTRIVANE_INSTALL)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("halvendor: ks error [unsupported]: the interactive game is not part of this build yet"),
        std::string::npos);
    EXPECT_EQ(r.err.find("No Kestrivane"), std::string::npos);
}

TEST(Program, HandOverToSetupInPackagedLayout) {
    TempDir t;
    fs::path bundle = t / "Halvendor.app" / "Contents" / "MacOS";
    fs::create_directories(bundle);
    fs::copy_file(kExe, bundle / "halvendor");
    fs::path record = t / "setup-args.txt";
    ks::testsupport::write_recording_script(bundle / "halvendor-setup", record);
    auto r =
        run_child(bundle / "halvendor", {}, t / "home", {{"HALVENDOR_LOCAL_INSTALL_ONLY", "1"}}, t.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("kestrivane: no converted game data yet: starting Halvendor Setup (" +
                         (bundle / "halvendor-setup").string() +
                         "). To play the installation unconverted, start halvendor with --install DIR\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ks::testsupport::wait_for_file(record, 5), "|cwd=" + t.path().string() + "\n");

    // With converted data in the per-user folder the game starts instead (and finds no install).
    fs::remove(record);
    ks::testsupport::write_install_manifest(t / "home" / ".local" / "share" / "Halvendor" / "gamedata", "");
    auto g =
        run_child(bundle / "halvendor", {}, t / "home", {{"HALVENDOR_LOCAL_INSTALL_ONLY", "1"}}, t.path());
    EXPECT_EQ(g.exit_code, 1);
    EXPECT_NE(g.err.find("No Kestrivane Meridane installation was found"), std::string::npos);
    EXPECT_FALSE(fs::exists(record));
}

TEST(Program, LogFolderChoice) {
    TempDir t;
    ks::testsupport::write_file(t / "file", "x");
    // A folder that cannot be made: one line, and the run goes on without a log.
    auto r = run_child(kExe, {"--log-dir", (t / "file" / "logs").string(), "--version"}, t / "home");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(
        r.err.starts_with("halvendor: no game log (cannot write " + (t / "file" / "logs").string() + ": "))
        << r.err;
    EXPECT_EQ(r.out, halvendor::version_line() + "\n");
    // HALVENDOR_LOG_DIR gives even a tool run its log; a later empty --log-dir does not cancel it.
    auto tool = run_child(kExe, {"--log-dir=" + (t / "a").string(), "--log-dir=", "--help"}, t / "home",
                          {{"HALVENDOR_LOG_DIR", (t / "env-logs").string()}});
    EXPECT_EQ(tool.exit_code, 0);
    EXPECT_EQ(files_in(t / "env-logs", "halvendor-", ".log").size(), 1u);
    EXPECT_FALSE(fs::exists(t / "a"));
}
