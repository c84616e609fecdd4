// The game log's line prefixes, notes, close and the pruning of old files.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include <fmt/format.h>

#include "gamelog.hpp"
#include "ks/testsupport/bytes.hpp"
#include "run_child.hpp"

namespace fs = std::filesystem;
namespace gamelog = halvendor::gamelog;
using halvendor::testing::text_of;
using ks::testsupport::TempDir;

namespace {

// Opens a fresh game log in a temporary folder (the log is process-wide).
struct FreshLog {
    TempDir dir;
    fs::path path;
    FreshLog() {
        gamelog::OpenRequest req;
        req.folder = dir / "logs";
        req.stamp = "20260102-030405";
        req.pid = 77;
        req.start_lines = {"head"};
        path = gamelog::open(req).value();
    }
    // The log's text with every prefix replaced by "[P]".
    std::string text() const {
        return std::regex_replace(text_of(path), std::regex("\\[\\+ +[0-9]+\\.[0-9]{3}s\\] "), "[P]");
    }
};

}  // namespace

TEST(GameLog, PrefixesFollowLineStarts) {
    FreshLog log;
    EXPECT_EQ(log.path.filename(), "halvendor-20260102-030405-77.log");
    EXPECT_EQ(gamelog::file_path(), log.path);
    EXPECT_EQ(gamelog::folder(), log.dir / "logs");
    gamelog::write_line("abc");
    gamelog::write_line("def\nghi\n");
    gamelog::write_line("");
    gamelog::write_line("\n");
    gamelog::note("boom");
    gamelog::note("bang\n");
    gamelog::note("");
    gamelog::write_line("Device Lost\n");
    EXPECT_EQ(log.text(), "head\n[P]abcdef\n[P]ghi\n[P]\n[P]boom\n[P]bang\n[P]\n[P]Device Lost\n");
}

TEST(GameLog, PrefixForm) {
    EXPECT_EQ(gamelog::line_prefix(0.5), "[+   0.500s] ");
    EXPECT_EQ(gamelog::line_prefix(1234.56789), "[+1234.568s] ");
    EXPECT_EQ(gamelog::line_prefix(12345.6), "[+12345.600s] ");
}

TEST(GameLog, CloseTwiceOnlyFlushes) {
    FreshLog log;
    gamelog::close();
    gamelog::close();
    gamelog::note("after close");
    EXPECT_EQ(log.text(), "head\n[P]after close\n");
}

TEST(GameLog, OpenFailureLeavesNoLog) {
    TempDir t;
    ks::testsupport::write_file(t / "file", "x");
    gamelog::OpenRequest req;
    req.folder = t / "file" / "logs";
    req.stamp = "20260102-030405";
    EXPECT_FALSE(gamelog::open(req));
}

TEST(LogPrune, KeepsNewestFilesOnly) {
    TempDir t;
    for (int i = 0; i < 12; ++i)
        ks::testsupport::write_file(t / fmt::format("halvendor-202601{:02}-000000-9.log", i + 1), "x");
    fs::create_directories(t / "halvendor-x.log");
    ks::testsupport::write_file(t / "other.log", "x");
    ks::testsupport::write_file(t / "halvendor-20260101-000000-9.txt", "x");
    auto deleted = halvendor::logs::prune(t.path(), "halvendor-", ".log", 9);
    ASSERT_EQ(deleted.size(), 3u);
    EXPECT_EQ(deleted[0].filename(), "halvendor-20260101-000000-9.log");
    EXPECT_EQ(deleted[2].filename(), "halvendor-20260103-000000-9.log");
    EXPECT_TRUE(fs::is_directory(t / "halvendor-x.log"));
    EXPECT_TRUE(fs::exists(t / "other.log"));
    EXPECT_TRUE(fs::exists(t / "halvendor-20260101-000000-9.txt"));
    EXPECT_TRUE(halvendor::logs::prune(t / "missing", "halvendor-", ".log", 9).empty());
}

TEST(GameLogConcurrent, EachWriteStaysContiguous) {
    FreshLog log;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            for (int k = 0; k < 200; ++k)
                gamelog::note(fmt::format("thread {} line {} {}", i, k, std::string(40, 'x')));
        });
    }
    for (auto& t : threads) t.join();
    std::string text = log.text();
    std::size_t lines = 0;
    std::size_t pos = text.find('\n') + 1;  // after the start line
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = text.substr(pos, end - pos);
        EXPECT_TRUE(std::regex_match(line, std::regex("\\[P\\]thread [0-3] line [0-9]+ x{40}"))) << line;
        ++lines;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 800u);
}
