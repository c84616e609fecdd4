// The update check through the setup program, against a stand-in setup script that records
// its arguments and working folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "ks/assets/install/update_records.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/stand_in_programs.hpp"
#include "switches.hpp"
#include "updater.hpp"

namespace fs = std::filesystem;
using halvendor::Updater;
using ks::testsupport::ScopedEnv;
using ks::testsupport::TempDir;
using ks::testsupport::wait_for_file;
using ks::testsupport::write_file;

namespace {

struct UpdateBox {
    TempDir t;
    fs::path prog = t / "prog";
    fs::path record = t / "args.txt";
    ScopedEnv update_dir{"HALVENDOR_UPDATE_DIR", nullptr};
    ScopedEnv gamedata{"HALVENDOR_GAMEDATA", nullptr};
    ScopedEnv setup{"HALVENDOR_SETUP", nullptr};
    UpdateBox() {
        fs::create_directories(prog);
        ks::testsupport::write_recording_script(prog / "halvendor-setup", record);
        halvendor::switches::reload_from_environment();
    }
    ~UpdateBox() { halvendor::switches::reload_from_environment(); }
    void checked(std::int64_t seconds_ago) {
        auto at = static_cast<std::int64_t>(ks::update::unix_now()) - seconds_ago;
        write_file(prog / "updates" / "checked.json", fmt::format("{{\"at\": {}, \"tag\": \"v0.1.0\"}}", at));
    }
    void pending(const std::string& tag) {
        ks::PendingUpdate p;
        p.format = 1;
        p.tag = tag;
        ASSERT_TRUE(ks::update::write_pending(prog, p));
    }
    // The recorded line, or "" when the script did not run within a short while.
    std::string recorded(double seconds = 5) { return wait_for_file(record, seconds); }
};

}  // namespace

TEST(Updater, CheckRunsWhenDue) {
    UpdateBox box;
    Updater u = Updater::create_for(box.prog, std::nullopt);
    EXPECT_TRUE(u.check_started);
    EXPECT_FALSE(u.apply_started);
    EXPECT_EQ(box.recorded(),
              "--check-pending|--location|" + box.prog.string() + "|cwd=" + box.prog.string() + "\n");
}

TEST(Updater, CheckAtMostEveryTwelveHours) {
    UpdateBox box;
    box.checked(11 * 3600);
    Updater u = Updater::create_for(box.prog, std::nullopt);
    EXPECT_FALSE(u.check_started);
    EXPECT_EQ(box.recorded(0.3), "");

    UpdateBox future;
    future.checked(-600);  // ten minutes ahead: the clock was set back
    Updater f = Updater::create_for(future.prog, std::nullopt);
    EXPECT_TRUE(f.check_started);
    EXPECT_NE(future.recorded(), "");
}

TEST(Updater, SeparateUpdatesFolder) {
    UpdateBox box;
    fs::path other = box.t / "updates-elsewhere";
    fs::create_directories(other);
    ScopedEnv env("HALVENDOR_UPDATE_DIR", other.c_str());
    halvendor::switches::reload_from_environment();
    Updater u = Updater::create_for(box.prog, std::nullopt);
    EXPECT_EQ(u.updates_folder, other);
    EXPECT_EQ(box.recorded(), "--check-pending|--location|" + box.prog.string() + "|--updates|" +
                                  other.string() + "|cwd=" + box.prog.string() + "\n");
}

TEST(Updater, PendingUpdateStartsTheApplyHelper) {
    UpdateBox box;
    box.pending("v0.2.0");
    Updater u = Updater::create_for(box.prog, std::nullopt);
    EXPECT_TRUE(u.apply_started);
    EXPECT_FALSE(u.check_started);
    EXPECT_EQ(box.recorded(), fmt::format("--apply-pending|--wait-pid|{}|--location|{}|cwd={}\n", ::getpid(),
                                          box.prog.string(), box.prog.string()));
    EXPECT_EQ(u.notice_text(),
              std::optional<std::string>("Halvendor v0.2.0 is available - it installs when you quit"));
}

TEST(Updater, NoApplyHelperWithoutConsent) {
    UpdateBox box;
    box.pending("v0.2.0");
    write_file(box.prog / "halvendor.cfg", "Update.InstallAutomatically = off\n");
    Updater u = Updater::create_for(box.prog, std::nullopt);
    EXPECT_FALSE(u.auto_install);
    EXPECT_FALSE(u.apply_started);
    u.last_poll.reset();
    u.poll();
    EXPECT_FALSE(u.apply_started);
    EXPECT_EQ(box.recorded(0.3), "");
    EXPECT_EQ(u.notice_text(),
              std::optional<std::string>("Halvendor v0.2.0 is available - open Details to install it"));
    ASSERT_TRUE(u.open_setup());
    EXPECT_EQ(box.recorded(), "--location|" + box.prog.string() + "|cwd=" + box.prog.string() + "\n");
}

TEST(Updater, BlankTagIsNoUpdate) {
    UpdateBox box;
    box.checked(60);
    box.pending("   ");
    Updater u = Updater::create_for(box.prog, std::nullopt);
    EXPECT_FALSE(u.pending);
    EXPECT_FALSE(u.apply_started || u.check_started);
}

TEST(Updater, MissingSetupProgram) {
    UpdateBox box;
    fs::remove(box.prog / "halvendor-setup");
    ScopedEnv env("HALVENDOR_SETUP", (box.t / "missing").c_str());
    halvendor::switches::reload_from_environment();
    ::testing::internal::CaptureStderr();
    Updater u = Updater::create_for(box.prog, std::nullopt);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "kestrivane: halvendor-setup was not found; the update check needs the launcher beside the game\n");
    EXPECT_EQ(u.status, "halvendor-setup was not found; the update check needs the launcher beside the game");
    EXPECT_TRUE(u.check_started);  // no retry in this run

    Updater nowhere = Updater::create_for(std::nullopt, std::nullopt);
    EXPECT_FALSE(nowhere.location);
    EXPECT_EQ(nowhere.open_setup().error(), "the install folder is unknown");
}

TEST(Updater, PlantedFixtureIsPickedUp) {
    UpdateBox box;
    box.checked(60);
    Updater u = Updater::create_for(box.prog, std::nullopt);
    u.notice_dismissed = true;
    ASSERT_TRUE(u.plant_fixture("v9.9.9", ks::StageAsset{"hd", 5, "https://x/hd"}));
    ASSERT_TRUE(u.pending);
    EXPECT_EQ(u.pending->asset, "halvendor-v9.9.9-windows-x86_64.zip");
    EXPECT_EQ(u.pending->sha256.size(), 64u);
    EXPECT_FALSE(u.notice_dismissed);
    EXPECT_EQ(
        u.updates_folder->filename().string().rfind(fmt::format("halvendor-pending-{}-", ::getpid()), 0), 0u);
    fs::remove_all(*u.updates_folder);
}
