#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/archive/read_audit.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

namespace ts = ks::testsupport;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class ReadAudit : public ::testing::Test {
  protected:
    void SetUp() override { read_audit::reset_for_tests(); }
    void TearDown() override { read_audit::reset_for_tests(); }
    std::string out_text() const { return fs::exists(out_) ? ts::to_string(ts::read_file(out_)) : "<none>"; }

    ts::TempDir dir_;
    fs::path out_ = dir_ / "audit.txt";
};

TEST_F(ReadAudit, OffWhenUnsetOrEmpty) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        read_audit::reset_for_tests();
        ts::ScopedEnv env("HALVENDOR_READ_AUDIT", value);
        EXPECT_FALSE(read_audit::is_on());
        read_audit::record("vfs", "a.txt", std::nullopt);
        auto s = read_audit::summary(10);
        EXPECT_TRUE(s.first_misses.empty());
        EXPECT_EQ(s.hits + s.misses, 0u);
        EXPECT_TRUE(s.areas.empty() && s.layers.empty());
    }
    // The switch is decided by the first question and kept.
    ts::ScopedEnv env("HALVENDOR_READ_AUDIT", out_.string().c_str());
    EXPECT_FALSE(read_audit::is_on());
    read_audit::record("vfs", "a.txt", std::nullopt);
    EXPECT_EQ(out_text(), "<none>");
}

TEST_F(ReadAudit, LinesTalliesAndAreas) {
    ts::ScopedEnv env("HALVENDOR_READ_AUDIT", out_.string().c_str());
    ASSERT_TRUE(read_audit::is_on());
    read_audit::record("vfs", "Textures\\Foo.DDS", "base.hvpak");
    read_audit::record("vfs", "textures/foo.dds", "base.hvpak");   // the same record again
    read_audit::record("vfs", "textures/foo.dds", "patch.hvpak");  // another source
    read_audit::record("vfs", "Textures/FOO.dds", std::nullopt);   // a miss of the same path
    read_audit::record("sources", "/pak/X.pak", std::nullopt);
    read_audit::record("vfs", "GameData.cff", "folder /x");
    read_audit::record("vfs", "///", std::nullopt);
    read_audit::record("video", "Videos/ÄRGER.av1|.h264", std::nullopt);
    read_audit::record("sources", "/pak/X.pak", std::nullopt);

    EXPECT_EQ(out_text(),
              "HIT\tvfs\ttextures/foo.dds\tbase.hvpak\n"
              "HIT\tvfs\ttextures/foo.dds\tpatch.hvpak\n"
              "MISS\tvfs\ttextures/foo.dds\n"
              "MISS\tsources\t/pak/x.pak\n"
              "HIT\tvfs\tgamedata.cff\tfolder /x\n"
              "MISS\tvfs\t///\n"
              "MISS\tvideo\tvideos/Ärger.av1|.h264\n");

    auto s = read_audit::summary(64);
    EXPECT_EQ(s.hits, 3u);
    EXPECT_EQ(s.misses, 4u);
    EXPECT_EQ(s.first_misses, (Names{"vfs textures/foo.dds", "sources /pak/x.pak", "vfs ///",
                                     "video videos/Ärger.av1|.h264"}));
    using Counts = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(s.areas, (std::map<std::string, Counts>{{"sources:pak", {0, 1}},
                                                      {"vfs:", {0, 1}},
                                                      {"vfs:gamedata.cff", {1, 0}},
                                                      {"vfs:textures", {2, 1}},
                                                      {"video:videos", {0, 1}}}));
    EXPECT_EQ(s.layers, (std::map<std::string, std::uint64_t>{
                            {"base.hvpak", 1}, {"folder /x", 1}, {"patch.hvpak", 1}}));

    auto none = read_audit::summary(0);
    EXPECT_TRUE(none.first_misses.empty());
    EXPECT_EQ(none.hits, 3u);
    EXPECT_EQ(none.misses, 4u);
    EXPECT_EQ(none.areas, s.areas);
    EXPECT_EQ(read_audit::summary(2).first_misses, (Names{"vfs textures/foo.dds", "sources /pak/x.pak"}));
}

TEST_F(ReadAudit, DashWritesToStandardError) {
    ts::ScopedEnv env("HALVENDOR_READ_AUDIT", "-");
    testing::internal::CaptureStderr();
    read_audit::record("vfs", "A/B.txt", "root");
    read_audit::record("vfs", "c.txt", std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "HIT\tvfs\ta/b.txt\troot\nMISS\tvfs\tc.txt\n");
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(ReadAudit, FolderAsOutputStillTallies) {
    ts::ScopedEnv env("HALVENDOR_READ_AUDIT", dir_.path().string().c_str());
    testing::internal::CaptureStderr();
    read_audit::record("vfs", "a.txt", "r");
    read_audit::record("vfs", "b.txt", std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto s = read_audit::summary(8);
    EXPECT_EQ(s.hits, 1u);
    EXPECT_EQ(s.misses, 1u);
    EXPECT_EQ(s.first_misses, (Names{"vfs b.txt"}));
}

TEST_F(ReadAudit, StopsAtTheRecordLimit) {
    ts::ScopedEnv env("HALVENDOR_READ_AUDIT", out_.string().c_str());
    for (std::size_t i = 0; i + 1 < read_audit::kMaxRecords; ++i)
        read_audit::record("vfs", std::to_string(i), std::nullopt);
    read_audit::record("vfs", "last/admitted", "root");  // 399,999 records still admit one more
    read_audit::record("vfs", "first/dropped", "root");
    read_audit::record("vfs", "second/dropped", std::nullopt);
    auto s = read_audit::summary(1);
    EXPECT_EQ(s.hits, 1u);
    EXPECT_EQ(s.misses, read_audit::kMaxRecords - 1);
    EXPECT_EQ(s.areas.count("vfs:first"), 0u);
    EXPECT_EQ(s.areas.count("vfs:last"), 1u);
    std::string text = out_text();
    EXPECT_TRUE(text.ends_with("HIT\tvfs\tlast/admitted\troot\n"));
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

}  // namespace
}  // namespace ks
