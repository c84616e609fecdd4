// Child programs (argument vectors, detached children) and the lobby's small services.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/stand_in_programs.hpp"
#include "lobby_services.hpp"
#include "run_child.hpp"
#include "spawn.hpp"
#include "switches.hpp"

namespace fs = std::filesystem;
namespace lobby = halvendor::lobby;
using ks::testsupport::ScopedEnv;
using ks::testsupport::TempDir;

TEST(Spawn, ArgumentsAreNeverInterpretedByAShell) {
    TempDir t;
    fs::path record = t / "args.txt";
    ks::testsupport::write_recording_script(t / "tool", record);
    std::string tricky = "a; touch " + (t / "pwned").string() + " $(id) `x` \"q\"";
    auto pid = halvendor::spawn::start({t / "tool", {tricky, "two words"}, t.path(), false});
    ASSERT_TRUE(pid);
    EXPECT_EQ(ks::testsupport::wait_for_file(record, 5),
              tricky + "|two words|cwd=" + t.path().string() + "\n");
    int status = 0;
    ::waitpid(*pid, &status, 0);
    EXPECT_FALSE(fs::exists(t / "pwned"));
    auto missing = halvendor::spawn::start({t / "no-such-tool", {}, std::nullopt, false});
    EXPECT_FALSE(missing);
    auto missing_detached = halvendor::spawn::start({t / "no-such-tool", {}, std::nullopt, true});
    ASSERT_FALSE(missing_detached);
    EXPECT_EQ(missing_detached.error(), "No such file or directory");
}

TEST(Spawn, DetachedChildrenGetTheirOwnSessionAndNullStreams) {
    TempDir t;
    fs::path record = t / "detached.txt";
    ks::testsupport::write_script(
        t / "tool",
        fmt::format("echo \"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2) "
                    "$(cut -d' ' -f6 /proc/$$/stat)\" > '{}.tmp' && mv '{}.tmp' '{}'",
                    record.string(), record.string(), record.string()));
    ASSERT_TRUE(halvendor::spawn::start({t / "tool", {}, std::nullopt, true}));
    std::string line = ks::testsupport::wait_for_file(record, 5);
    ASSERT_TRUE(line.starts_with("/dev/null /dev/null /dev/null ")) << line;
    std::string sid = line.substr(30, line.size() - 31);
    EXPECT_NE(sid, std::to_string(::getsid(0)));
}

TEST(Lobby, PlayerName) {
    ScopedEnv name("HALVENDOR_MP_NAME", nullptr);
    ScopedEnv pin("HALVENDOR_SCENARIO_PIN", nullptr);
    ScopedEnv username("USERNAME", nullptr);
    ScopedEnv user("USER", std::string(40, 'u').c_str());
    halvendor::switches::reload_from_environment();
    EXPECT_EQ(lobby::player_name(), std::string(32, 'u'));
    {
        ScopedEnv p("HALVENDOR_SCENARIO_PIN", "1");
        halvendor::switches::reload_from_environment();
        EXPECT_EQ(lobby::player_name(), "player");
        ScopedEnv n("HALVENDOR_MP_NAME", "");
        halvendor::switches::reload_from_environment();
        EXPECT_EQ(lobby::player_name(), "");
    }
    {
        ScopedEnv p("HALVENDOR_SCENARIO_PIN", "yes");
        ScopedEnv un("USERNAME", "Ærin Øst");
        halvendor::switches::reload_from_environment();
        EXPECT_EQ(lobby::player_name(), "Ærin Øst");
    }
    {
        ScopedEnv u2("USER", nullptr);
        halvendor::switches::reload_from_environment();
        EXPECT_EQ(lobby::player_name(), "player");
    }
    halvendor::switches::reload_from_environment();
    EXPECT_EQ(lobby::cut_chars("äöü", 2), "äö");
}

TEST(Lobby, ClipboardThroughTools) {
    TempDir t;
    ks::testsupport::write_script(t / "paste", "printf 'code\\377x'");
    ks::testsupport::write_script(t / "fail", "cat > /dev/null; exit 3");
    ks::testsupport::write_script(t / "copy", fmt::format("cat > '{}'", (t / "clip.txt").string()));
    std::vector<lobby::ClipboardTool> paste = {{(t / "missing").string(), {}}, {(t / "paste").string(), {}}};
    EXPECT_EQ(lobby::read_clipboard_with(paste), "code\xEF\xBF\xBDx");
    std::vector<lobby::ClipboardTool> failing = {{(t / "fail").string(), {}}, {(t / "paste").string(), {}}};
    EXPECT_EQ(lobby::read_clipboard_with(failing), "");
    std::vector<lobby::ClipboardTool> copy = {{(t / "missing").string(), {}}, {(t / "copy").string(), {}}};
    ASSERT_TRUE(lobby::copy_to_clipboard_with(copy, "JOIN-1234"));
    EXPECT_EQ(halvendor::testing::text_of(t / "clip.txt"), "JOIN-1234");
    EXPECT_EQ(lobby::copy_to_clipboard_with(failing, "x").error(),
              "the clipboard: " + (t / "fail").string() + " exited with an error");
    std::vector<lobby::ClipboardTool> none = {{(t / "missing").string(), {}}};
    EXPECT_TRUE(lobby::copy_to_clipboard_with(none, "x").error().starts_with(
        "the clipboard: " + (t / "missing").string() + ": "));
}

TEST(Lobby, ShownAddressesAndIds) {
    EXPECT_EQ(lobby::shown_addresses({"[FE80::1]:5000", "192.168.1.2:5000", "[fe80::2]:5000"}),
              (std::vector<std::string>{"192.168.1.2:5000"}));
    EXPECT_EQ(lobby::shown_addresses({"[fe80::1]:5000"}), (std::vector<std::string>{"[fe80::1]:5000"}));
    std::vector<std::uint16_t> ids = {3, 9};
    EXPECT_TRUE(lobby::contains_id(ids, 9));
    EXPECT_FALSE(lobby::contains_id(ids, 4));
}
