// Crash reports: real failures in a child process (an internal error on a named thread, a null
// pointer write, fatal GPU errors with and without a frame), and the report and box texts.
#include <gtest/gtest.h>

#include <signal.h>

#include <sys/wait.h>

#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include "crash.hpp"
#include "gpu_fatal.hpp"
#include "ks/testsupport/bytes.hpp"
#include "native_fault.hpp"
#include "run_child.hpp"
#include "version.hpp"

namespace fs = std::filesystem;
using halvendor::testing::files_in;
using halvendor::testing::run_child;
using halvendor::testing::text_of;
using ks::testsupport::TempDir;
namespace crash = halvendor::crash;

namespace {
const fs::path kCrasher = HALVENDOR_CRASHER;
}

TEST(CrashChild, PanicOnNamedThreadWritesReportAndKeepsTen) {
    TempDir t;
    fs::path logs = t / "logs";
    for (int i = 0; i < 11; ++i)
        ks::testsupport::write_file(logs / fmt::format("crash-20000101-0000{:02}-1.txt", i), "old\n");
    auto r = run_child(kCrasher, {"panic-thread", logs.string()}, t / "home");
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("thread 'worker-7' panicked at "), std::string::npos) << r.err;  // the held hook ran
    auto reports = files_in(logs, "crash-", ".txt");
    ASSERT_EQ(reports.size(), 10u);
    fs::path mine = reports.back();
    EXPECT_TRUE(
        std::regex_match(mine.filename().string(), std::regex("crash-20[0-9]{6}-[0-9]{6}-[0-9]+\\.txt")));
    EXPECT_EQ(reports.front().filename(), "crash-20000101-000002-1.txt");  // the two oldest went
    std::string text = text_of(mine);
    EXPECT_TRUE(text.starts_with(halvendor::product_line() + " crash report\ntime: "));
    EXPECT_NE(text.find("\nthread: worker-7\npanic: the world grid lost a cell\nsecond line\nat: "),
              std::string::npos);
    EXPECT_NE(text.find("crasher.cpp:"), std::string::npos);
    EXPECT_NE(text.find("\ngame log: " + (logs / "halvendor-20260101-000000-").string()), std::string::npos);
    EXPECT_NE(text.find("\n\nbacktrace:\n"), std::string::npos);
    auto log = text_of(files_in(logs, "halvendor-", ".log").at(0));
    EXPECT_NE(log.find("FATAL: panic on thread 'worker-7': the world grid lost a cell"), std::string::npos);
    EXPECT_NE(log.find("FATAL: crash report: " + mine.string()), std::string::npos);
}

TEST(CrashChild, NullPointerLeavesNativeFaultFileAndDiesBySegv) {
    TempDir t;
    auto r = run_child(kCrasher, {"segv", (t / "logs").string()}, t / "home");
    EXPECT_EQ(r.signal, SIGSEGV);
    std::string line = text_of(t / "logs" / "native-fault.txt");
    EXPECT_TRUE(std::regex_match(line, std::regex("FATAL: native fault 0x0000000B at 0x[0-9A-F]+\n")))
        << line;
    EXPECT_NE(r.err.find(line), std::string::npos);
    auto log = text_of(files_in(t / "logs", "halvendor-", ".log").at(0));
    EXPECT_NE(log.find(line), std::string::npos);
}

TEST(CrashChild, GpuErrorWithoutFrameEndsThroughWatchdog) {
    TempDir t;
    auto r = run_child(kCrasher, {"gpu-watchdog", (t / "logs").string()}, t / "home");
    EXPECT_EQ(r.exit_code, 88);
    auto reports = files_in(t / "logs", "crash-", ".txt");
    ASSERT_EQ(reports.size(), 1u);
    std::string text = text_of(reports[0]);
    EXPECT_TRUE(
        std::regex_search(text, std::regex("graphics device error\ntime: [0-9]{8}-[0-9]{6} UTC\nexit code: "
                                           "88\nno emergency save\ndevice removed\ngame log: ")));
}

TEST(CrashChild, SaveInProgressGetsItsExtension) {
    TempDir t;
    auto r = run_child(kCrasher, {"gpu-slow-save", (t / "logs").string()}, t / "home");
    EXPECT_EQ(r.exit_code, 87);
    auto reports = files_in(t / "logs", "crash-", ".txt");
    ASSERT_EQ(reports.size(), 1u);
    std::string text = text_of(reports[0]);
    EXPECT_NE(
        text.find(
            "exit code: 87\nemergency save written: /saves/Hero~CRASH-20260101-000000.sav\nout of memory "
            "in upload\n"),
        std::string::npos)
        << text;
}

TEST(Crash, Texts) {
    EXPECT_EQ(crash::files_note(std::nullopt, std::nullopt), "");
    EXPECT_EQ(crash::internal_error_text("first\r\nsecond", fs::path("/l/crash.txt"), fs::path("/l/game.log"),
                                         crash::SaveOutcome(crash::SavedTo{"/s/a.sav"})),
              "Halvendor has stopped because of an internal error.\n\nfirst\n"
              "\nThe error report was saved to:\n/l/crash.txt\n\nThe game log is:\n/l/game.log\n"
              "\nPlease send these files when you report the problem.\n"
              "\nYour game was saved as:\n/s/a.sav\n(your other saves were not touched)\n");
    EXPECT_EQ(crash::internal_error_text("", std::nullopt, std::nullopt,
                                         crash::SaveOutcome(crash::SaveFailed{"disk"})),
              "Halvendor has stopped because of an internal error.\n\n\n"
              "\nYour game could not be saved automatically (disk). Your other saves were not touched.\n");
    EXPECT_EQ(crash::outcome_note(std::nullopt), "\nYour saves were not touched.\n");
    EXPECT_EQ(crash::emergency_save_name(" Hero: \"A\" ", 0), "Hero A~CRASH-19700101-000000.sav");
    EXPECT_EQ(crash::emergency_save_name("~*?/", 86400 * 365), "Player~CRASH-19710101-000000.sav");
}

TEST(Crash, ReportsOfOneSecondShareAFile) {
    TempDir t;
    auto a = crash::write_report(t / "r", 1000, 42, "first\n");
    auto b = crash::write_report(t / "r", 1000, 42, "second\n");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->filename(), "crash-19700101-001640-42.txt");
    EXPECT_EQ(text_of(*a), "first\nsecond\n");
    ks::testsupport::write_file(t / "file", "x");
    auto bad = crash::write_report(t / "file" / "sub", 1000, 42, "x");
    EXPECT_FALSE(bad);
}

TEST(Crash, NativeFaultLineFormat) {
    char buf[96];
    std::size_t n = halvendor::native_fault::format_line(buf, 0xC0000005u, 0x7FF6A0001234ull);
    EXPECT_EQ(std::string(buf, n), "FATAL: native fault 0xC0000005 at 0x7FF6A0001234\n");
    n = halvendor::native_fault::format_line(buf, 11, 0);
    EXPECT_EQ(std::string(buf, n), "FATAL: native fault 0x0000000B at 0x0\n");
}

TEST(Crash, NoBoxesOutsideAnInteractiveRun) {
    EXPECT_FALSE(crash::dialogs_allowed());
    EXPECT_FALSE(crash::show_error("caption", "body"));
    EXPECT_FALSE(crash::ask_yes_no("caption", "body"));
}

namespace {

// Ends a child this test started (by its id) unless it was reaped already.
struct Reaper {
    pid_t pid = -1;
    ~Reaper() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Waits up to ten seconds for the child to end; answers its exit code (-1 when it did not).
int wait_for_exit(Reaper& child) {
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

}  // namespace

// The boxes on a display: a private X server, the crasher's interactive run asking its question
// and showing its error, and the keyboard answering both. Without a display, and with
// HALVENDOR_NO_DIALOG, no box appears and the question answers No at once.
TEST(CrashChild, BoxesAppearOnADisplay) {
    TempDir t;
    auto dialog_run = [&](const std::map<std::string, std::string>& env) {
        return run_child(kCrasher, {"dialog", (t / "logs").string()}, t / "home", env);
    };
    auto none = dialog_run({});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.out, "answer: no\nerror box: shown\n");  // the one error "box" is the log's

    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwininfo"})
        if (!fs::exists(tool)) GTEST_SKIP() << "needs " << tool << " (scripts/packages.txt)";
    Reaper server{halvendor::testing::start_child(
        "/usr/bin/Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, t / "home",
        {}, {}, t / "xvfb-out", t / "xvfb-err")};
    ASSERT_GT(server.pid, 0);
    std::string display;  // the server writes the display number it took, then a line feed
    for (int i = 0; i < 200 && display.empty(); ++i) {
        const std::string text = text_of(t / "xvfb-out");
        if (text.ends_with('\n'))
            display = ":" + text.substr(0, text.size() - 1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(display.empty()) << text_of(t / "xvfb-err");
    const std::map<std::string, std::string> env = {{"DISPLAY", display}};

    auto refused = dialog_run({{"DISPLAY", display}, {"HALVENDOR_NO_DIALOG", "1"}});
    EXPECT_EQ(refused.out, "answer: no\nerror box: none\n");

    Reaper child{halvendor::testing::start_child(kCrasher, {"dialog", (t / "logs").string()}, t / "home", env,
                                                 {}, t / "dialog-out", t / "dialog-err")};
    ASSERT_GT(child.pid, 0);
    // Waits for the box's window, then presses Return on it until it closes (Yes on the
    // question, OK on the error box). A key can reach whichever window has the focus, so on a
    // loaded machine a repeated press meant for the question may close the error box before it
    // is seen: the child's own line says it was shown, and the final output check still holds
    // the answers. A press is repeated only when the window is still open five seconds later.
    auto answer_with_return = [&](const std::string& title, const std::string& done_line) {
        bool seen = false;
        int last_press = -1000;
        for (int i = 0; i < 1200; ++i) {
            if (!seen && text_of(t / "dialog-out").find(done_line) != std::string::npos) return true;
            auto found = run_child("/usr/bin/xwininfo", {"-name", title}, t / "tool", env);
            std::smatch m;
            std::string id;
            if (std::regex_search(found.out, m, std::regex("Window id: (0x[0-9a-f]+)"))) id = m[1];
            if (found.exit_code != 0 || id.empty()) {
                if (seen) return true;
            } else if (i - last_press >= 100) {
                seen = true;
                last_press = i;
                run_child("/usr/bin/xdotool", {"key", "--window", id, "Return"}, t / "tool", env);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(answer_with_return("Halvendor - question", "answer:")) << text_of(t / "dialog-err");
    EXPECT_TRUE(answer_with_return("Halvendor - error", "error box:")) << text_of(t / "dialog-err");
    EXPECT_EQ(wait_for_exit(child), 0);
    EXPECT_EQ(text_of(t / "dialog-out"), "answer: yes\nerror box: shown\n");
}

TEST(Crash, GpuAdvice) {
    EXPECT_TRUE(crash::gpu_error_advice(87).starts_with("The graphics card ran out of memory."));
    EXPECT_TRUE(crash::gpu_error_advice(88).starts_with("The graphics device was lost"));
    EXPECT_TRUE(crash::gpu_error_advice(5).starts_with("The graphics driver reported an error"));
}
