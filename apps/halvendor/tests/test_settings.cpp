// Settings at start: the table's reading and its write-back that keeps the user's lines,
// adoption of a Documents file, the portable file, --config and HALVENDOR_CONFIG, Game.SaveDir,
// the safe write (the old file kept on failure, links written through), and the real program
// on a portable install.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/install_tree.hpp"
#include "run_child.hpp"
#include "settings_io.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;
using halvendor::Settings;
using halvendor::SettingsHolder;
using halvendor::testing::files_in;
using halvendor::testing::text_of;
using ks::testsupport::ScopedEnv;
using ks::testsupport::TempDir;
using ks::testsupport::write_file;

namespace {

// A fake HOME with no Windows variables, and a program folder.
struct Sandbox {
    TempDir t;
    ScopedEnv home{"HOME", (t / "home").c_str()};
    ScopedEnv profile{"USERPROFILE", nullptr};
    ScopedEnv appdata{"LOCALAPPDATA", nullptr};
    ScopedEnv xdg{"XDG_DATA_HOME", nullptr};
    ScopedEnv config{"HALVENDOR_CONFIG", nullptr};
    fs::path prog = t / "prog";
    fs::path documents = t / "home" / "Documents" / "Halvendor" / "halvendor.cfg";
    Sandbox() {
        fs::create_directories(prog);
        halvendor::switches::reload_from_environment();
    }
    ~Sandbox() { halvendor::switches::reload_from_environment(); }

    // Loads with the program folder; answers the log lines.
    std::string load(SettingsHolder& holder) {
        ::testing::internal::CaptureStderr();
        halvendor::load_settings(holder, prog);
        return ::testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST(SettingsFile, ReadsNumbersFloatsAndTexts) {
    const std::string text =
        "# comment\r\nGame.Install = \"C:\\Games\\KM\"\r\n  Graphic.Hdr=+0  \nNoDot = 3\nA.b = 2147483648\n"
        "A.c = -2147483648\nA.d = 5 # note\nA.e = \"\"\nA.f = \"x\nZ.k = 1\nz.K = 2\nA.g =\n"
        "Game.Dir = /home/me/Games/Kestrivane\nGraphic.Gamma = 1.25\nA.h = -2.5e-1\nA.i = inf\n[Section]";
    auto s = Settings::parse(text);
    struct Row {
        const char* key;
        std::optional<std::int32_t> number;
        std::optional<double> decimal;
        std::optional<std::string> str;
    };
    const std::vector<Row> rows = {
        {"Game.Install", std::nullopt, std::nullopt, "C:\\Games\\KM"},
        {"Graphic.Hdr", 0, 0.0, "+0"},
        {"A.b", std::nullopt, 2147483648.0, "2147483648"},
        {"A.c", -2147483648, -2147483648.0, "-2147483648"},
        {"A.d", std::nullopt, std::nullopt, "5 # note"},  // no comments after a value
        {"A.e", std::nullopt, std::nullopt, ""},
        {"A.f", std::nullopt, std::nullopt, "\"x"},  // only a pair of quotes is removed
        {"Z.k", 2, 2.0, "2"},                        // any letter case; the later line holds
        {"A.g", std::nullopt, std::nullopt, std::nullopt},
        {"Game.Dir", std::nullopt, std::nullopt, "/home/me/Games/Kestrivane"},
        {"Graphic.Gamma", std::nullopt, 1.25, "1.25"},
        {"A.h", std::nullopt, -0.25, "-2.5e-1"},
        {"A.i", std::nullopt, std::nullopt, "inf"},
        {"Graphic.Missing", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        std::string_view key = row.key;
        auto dot = key.find('.');
        auto section = key.substr(0, dot), name = key.substr(dot + 1);
        EXPECT_EQ(s.lookup_int(section, name), row.number) << key;
        EXPECT_EQ(s.lookup_float(section, name), row.decimal) << key;
        EXPECT_EQ(s.get_str(section, name), row.str) << key;
    }
    EXPECT_EQ(s.get_float("Graphic", "Missing", 2.2), 2.2);
    EXPECT_EQ(s.to_text(), text);  // read and written back untouched
    EXPECT_FALSE(s.empty());
    EXPECT_TRUE(Settings::parse("# only\nNoDot = 1\nA.b =\n").empty());
}

TEST(SettingsFile, WritingBackChangesOnlyTheSetLines) {
    const std::string text =
        "# my settings\r\n\r\n  Graphic.Hdr=+0  \r\nMods.mymod.level = 3\r\nz.k = 1\r\nZ.K = 2\r\n"
        "Game.Install = /home/me/Games/Kestrivane\r\nGraphic.Gamma = 1.25";
    auto s = Settings::parse(text);
    s.set_int("Graphic", "Hdr", 2);
    s.set_int("Z", "k", 7);  // the line in force is the one changed
    s.set_str("Game", "SaveDir", "/p/saves");
    s.set_int("A", "b", -1);
    EXPECT_EQ(s.to_text(),
              "# my settings\r\n\r\n  Graphic.Hdr=2  \r\nMods.mymod.level = 3\r\nz.k = 1\r\nZ.K = 7\r\n"
              "Game.Install = /home/me/Games/Kestrivane\r\nGraphic.Gamma = 1.25\r\n"
              "Game.SaveDir = \"/p/saves\"\r\nA.b = -1\r\n");
    s.set_str("Game", "SaveDir", "/q");
    EXPECT_EQ(s.get_str("Game", "SaveDir"), std::optional<std::string>("/q"));
    EXPECT_TRUE(s.to_text().ends_with("Game.SaveDir = \"/q\"\r\nA.b = -1\r\n"));
    EXPECT_EQ(Settings::parse(s.to_text()), s);

    // A table that was not read from a file starts with the header; keys in the order set.
    Settings fresh;
    EXPECT_EQ(fresh.to_text(), std::string(Settings::kHeader) + "\n");
    fresh.set_str("Game", "SaveDir", "/s");
    fresh.set_int("A", "b", 1);
    EXPECT_EQ(fresh.to_text(), std::string(Settings::kHeader) + "\nGame.SaveDir = \"/s\"\nA.b = 1\n");
}

TEST(SettingsFile, FileThatIsNotUtf8IsKeptWhole) {
    TempDir t;
    const std::string text = "# caf\xE9\nGame.SaveDir = \"/old\"\nA.b = 1\n";
    write_file(t / "x.cfg", text);
    auto s = Settings::load(t / "x.cfg");
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.get_str("Game", "SaveDir"), std::nullopt);
    s.set_str("Game", "SaveDir", "/new");
    const std::string written = "# caf\xE9\nGame.SaveDir = \"/new\"\nA.b = 1\n";
    EXPECT_EQ(s.to_text(), written);
    EXPECT_EQ(s.get_str("Game", "SaveDir"), std::optional<std::string>("/new"));
    // The next start sets it again in the same line: the file does not grow.
    write_file(t / "x.cfg", written);
    auto again = Settings::load(t / "x.cfg");
    again.set_str("Game", "SaveDir", "/new");
    EXPECT_EQ(again.to_text(), written);
    EXPECT_TRUE(Settings::load(t / "missing.cfg").empty());
}

TEST(SettingsStart, AdoptsTheDocumentsFileOnce) {
    Sandbox box;
    write_file(box.documents, "Game.Install = \"/km\"\n");
    SettingsHolder holder;
    std::string log = box.load(holder);
    fs::path portable = box.prog / "halvendor.cfg";
    EXPECT_NE(log.find("kestrivane: settings: " + box.documents.string() + " is adopted as " +
                       portable.string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("kestrivane: settings: " + portable.string() + "\n"), std::string::npos);
    EXPECT_EQ(holder.settings.get_str("Game", "Install"), std::optional<std::string>("/km"));
    EXPECT_TRUE(fs::exists(box.documents));
    SettingsHolder again;
    EXPECT_EQ(box.load(again).find("adopted"), std::string::npos);
}

TEST(SettingsStart, FailedAdoptionReadsTheDocumentsFile) {
    Sandbox box;
    write_file(box.documents, "Game.Install = \"/km\"\n");
    fs::create_directories(box.prog / "halvendor.cfg");  // the copy cannot land there
    SettingsHolder holder;
    std::string log = box.load(holder);
    EXPECT_NE(log.find("kestrivane: settings: cannot copy " + box.documents.string() + " beside the exe ("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("); it is read where it is\nkestrivane: settings: " + box.documents.string() + "\n"),
              std::string::npos);
    EXPECT_EQ(holder.settings.get_str("Game", "Install"), std::optional<std::string>("/km"));
}

TEST(SettingsStart, PortableFolderGetsItsOwnFile) {
    Sandbox box;
    fs::create_directories(box.prog / "saves");
    write_file(box.documents, "Game.Install = \"/km\"\n");  // adopted first, then kept
    SettingsHolder holder;
    std::string log = box.load(holder);
    EXPECT_NE(log.find("saves: the portable folder is " + (box.prog / "saves").string()), std::string::npos);
    EXPECT_EQ(holder.settings.get_str("Game", "SaveDir"),
              std::optional<std::string>((box.prog / "saves").string()));
    // The adopted file had no Game.SaveDir: it is recorded and saved.
    EXPECT_NE(log.find("kestrivane: settings saved to " + (box.prog / "halvendor.cfg").string()),
              std::string::npos);

    Sandbox fresh;
    fs::create_directories(fresh.prog / "saves");
    SettingsHolder h2;
    std::string log2 = fresh.load(h2);
    EXPECT_NE(log2.find("kestrivane: settings: the portable file is written at " +
                        (fresh.prog / "halvendor.cfg").string()),
              std::string::npos)
        << log2;
    EXPECT_EQ(log2.find("settings saved to"), std::string::npos);  // Game.SaveDir already matches
}

TEST(SettingsStart, SaveDirInOtherLetterCaseIsRewritten) {
    Sandbox box;
    fs::create_directories(box.prog / "saves");
    std::string other = (box.prog / "SAVES").string();
    write_file(box.prog / "halvendor.cfg", "Game.SaveDir = \"" + other + "\"\n");
    fs::remove(box.prog / "saves");
    SettingsHolder holder;
    std::string log = box.load(holder);
    EXPECT_TRUE(fs::is_directory(box.prog / "saves"));  // recognised, then created
    EXPECT_EQ(holder.settings.get_str("Game", "SaveDir"),
              std::optional<std::string>((box.prog / "saves").string()));
    EXPECT_NE(log.find("settings saved to"), std::string::npos);
}

TEST(SettingsStart, ExplicitFilesAreUsedAsGiven) {
    Sandbox box;
    write_file(box.documents, "A.b = 1\n");
    fs::create_directories(box.prog / "saves");
    write_file(box.t / "own.cfg", "A.b = 2\n");
    SettingsHolder own{box.t / "own.cfg", {}};
    std::string log = box.load(own);
    EXPECT_EQ(own.settings.lookup_int("A", "b"), std::optional<std::int32_t>(2));
    EXPECT_EQ(log.find("adopted"), std::string::npos);
    EXPECT_EQ(log.find("portable file"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.prog / "halvendor.cfg"));
    // The portable save folder is still recorded, in the --config file.
    EXPECT_NE(text_of(box.t / "own.cfg").find("Game.SaveDir"), std::string::npos);

    ScopedEnv env("HALVENDOR_CONFIG", (box.t / "env.cfg").c_str());
    halvendor::switches::reload_from_environment();
    write_file(box.t / "env.cfg", "A.b = 3\n");
    SettingsHolder from_env;
    std::string log2 = box.load(from_env);
    EXPECT_EQ(from_env.settings.lookup_int("A", "b"), std::optional<std::int32_t>(3));
    EXPECT_EQ(log2.find("portable file"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.prog / "halvendor.cfg"));
}

TEST(SettingsStart, NothingWrittenWithoutFiles) {
    Sandbox box;
    SettingsHolder holder;
    std::string log = box.load(holder);
    EXPECT_EQ(log, "kestrivane: settings: " + (box.prog / "halvendor.cfg").string() + "\n");
    EXPECT_TRUE(holder.settings.empty());
    EXPECT_FALSE(fs::exists(box.prog / "halvendor.cfg"));
}

TEST(SettingsStart, InterruptedWriteKeepsTheOldFile) {
    Sandbox box;
    fs::path cfg = box.t / "own.cfg";
    write_file(cfg, "A.b = 1\n");
    SettingsHolder holder{cfg, Settings::parse("A.b = 2\n")};
    // The temporary file cannot be created: a folder stands in its place.
    fs::create_directories(box.t / fmt::format("own.cfg.{}.tmp", ::getpid()));
    ::testing::internal::CaptureStderr();
    halvendor::write_settings_file(holder, box.prog);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.starts_with("kestrivane: cannot save the settings to " + cfg.string() + ": ")) << log;
    EXPECT_EQ(text_of(cfg), "A.b = 1\n");
    fs::remove(box.t / fmt::format("own.cfg.{}.tmp", ::getpid()));
    ::testing::internal::CaptureStderr();
    halvendor::write_settings_file(holder, box.prog);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kestrivane: settings saved to " + cfg.string() + "\n");
    EXPECT_EQ(text_of(cfg), "A.b = 2\n");
    // A read-only folder (effective for unprivileged users) fails the same way.
    if (::geteuid() != 0) {
        fs::create_directories(box.t / "ro");
        write_file(box.t / "ro" / "x.cfg", "A.b = 1\n");
        fs::permissions(box.t / "ro", fs::perms::owner_read | fs::perms::owner_exec,
                        fs::perm_options::replace);
        SettingsHolder ro{box.t / "ro" / "x.cfg", Settings::parse("A.b = 9\n")};
        ::testing::internal::CaptureStderr();
        halvendor::write_settings_file(ro, box.prog);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot save the settings"),
                  std::string::npos);
        EXPECT_EQ(text_of(box.t / "ro" / "x.cfg"), "A.b = 1\n");
        fs::permissions(box.t / "ro", fs::perms::owner_all, fs::perm_options::replace);
    }
}

TEST(SettingsStart, WritingThroughALinkKeepsTheLinkAndTheMode) {
    Sandbox box;
    fs::path real = box.t / "real" / "halvendor.cfg";
    write_file(real, "# mine\nA.b = 1\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    // A chain of two links, the first one relative.
    fs::create_symlink("real/halvendor.cfg", box.t / "inner.cfg");
    fs::create_symlink(box.t / "inner.cfg", box.t / "outer.cfg");
    SettingsHolder holder{box.t / "outer.cfg", {}};
    box.load(holder);
    holder.settings.set_int("A", "b", 2);
    ::testing::internal::CaptureStderr();
    halvendor::write_settings_file(holder, box.prog);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "kestrivane: settings saved to " + (box.t / "outer.cfg").string() + "\n");
    EXPECT_TRUE(fs::is_symlink(box.t / "outer.cfg"));
    EXPECT_TRUE(fs::is_symlink(box.t / "inner.cfg"));
    EXPECT_EQ(text_of(real), "# mine\nA.b = 2\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(files_in(box.t / "real", "", "").size(), 1u);  // no temporary file left behind

    // A loop of links is refused; nothing is replaced.
    fs::create_symlink(box.t / "loop-b.cfg", box.t / "loop-a.cfg");
    fs::create_symlink(box.t / "loop-a.cfg", box.t / "loop-b.cfg");
    SettingsHolder loop{box.t / "loop-a.cfg", Settings::parse("A.b = 3\n")};
    ::testing::internal::CaptureStderr();
    halvendor::write_settings_file(loop, box.prog);
    EXPECT_TRUE(
        ::testing::internal::GetCapturedStderr().starts_with("kestrivane: cannot save the settings to "));
    EXPECT_TRUE(fs::is_symlink(box.t / "loop-a.cfg"));
}

// The real program on a portable install: a copy of the program in a folder with "saves" and a
// settings file that names the install without quotes, holds a float, a comment and keys no
// code knows. One start adds Game.SaveDir and changes nothing else; a second start writes nothing.
TEST(SettingsProgram, PortableStartKeepsTheUsersLines) {
    TempDir t;
    fs::path game = t / "Games" / "Kestrivane";
    ks::testsupport::make_retail_game_folder(game);
    fs::path prog = t / "portable";
    fs::create_directories(prog / "saves");
    fs::copy_file(HALVENDOR_EXE, prog / "halvendor");
    const fs::path cfg = prog / "halvendor.cfg";
    const std::string before =
        "# Kept by hand: the gamma suits my screen.\n"
        "Game.Install = " +
        game.string() +
        "\n"
        "Graphic.Gamma = 1.25\n"
        "\n"
        "Mods.mymod.level = 3\n"
        "Future.Key = \"a text\"\n";
    write_file(cfg, before);
    const std::map<std::string, std::string> env = {{"HALVENDOR_LOCAL_INSTALL_ONLY", "1"},
                                                    {"HALVENDOR_LOG_DIR", (t / "logs").string()}};
    auto r = halvendor::testing::run_child(prog / "halvendor", {"run"}, t / "home", env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("kestrivane: install: " + game.string() + " (found the settings file)\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("kestrivane: settings saved to " + cfg.string() + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(text_of(cfg), before + "Game.SaveDir = \"" + (prog / "saves").string() + "\"\n");

    const std::string after = text_of(cfg);
    auto again = halvendor::testing::run_child(prog / "halvendor", {"run"}, t / "home", env);
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err.find("settings saved"), std::string::npos) << again.err;
    EXPECT_EQ(text_of(cfg), after);
}
