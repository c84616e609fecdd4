// Settings at start: adoption of a Documents file, the portable file, --config and
// HALVENDOR_CONFIG, Game.SaveDir, and the safe write-back that keeps the old file on failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include "ks/testsupport/bytes.hpp"
#include "run_child.hpp"
#include "settings_io.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;
using halvendor::Settings;
using halvendor::SettingsHolder;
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

TEST(SettingsFile, ParseAndText) {
    auto s = Settings::parse(
        "# comment\r\nGame.Install = \"C:\\Games\\KM\"\r\n  Graphic.Hdr=+0  \nNoDot = 3\nA.b = 2147483648\n"
        "A.c = -2147483648\nA.d = 5 # note\nA.e = \"\"\nA.f = \"x\nZ.k = 1\nB.k = 2");
    EXPECT_EQ(s.get_str("Game", "Install"), std::optional<std::string>("C:\\Games\\KM"));
    EXPECT_EQ(s.lookup_int("Graphic", "Hdr"), std::optional<std::int32_t>(0));
    EXPECT_EQ(s.lookup_int("A", "b"), std::nullopt);
    EXPECT_EQ(s.lookup_int("A", "c"), std::optional<std::int32_t>(-2147483648));
    EXPECT_EQ(s.lookup_int("A", "d"), std::nullopt);
    EXPECT_EQ(s.get_str("A", "e"), std::optional<std::string>(""));
    EXPECT_EQ(s.get_str("A", "f"), std::nullopt);
    EXPECT_EQ(s.numbers.count("NoDot"), 0u);
    EXPECT_EQ(s.to_text(),
              std::string(Settings::kHeader) +
                  "\nA.c = -2147483648\nB.k = 2\nGraphic.Hdr = 0\nZ.k = 1\nA.e = \"\"\nGame.Install = "
                  "\"C:\\Games\\KM\"\n");
    EXPECT_EQ(Settings::parse(s.to_text()), s);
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
    EXPECT_TRUE(holder.settings.numbers.empty() && holder.settings.texts.empty());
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
    EXPECT_EQ(text_of(cfg), std::string(Settings::kHeader) + "\nA.b = 2\n");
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
