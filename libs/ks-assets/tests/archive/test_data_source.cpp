#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/archive/read_audit.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/hvpak.hpp"

namespace ks {
namespace {

namespace ts = ks::testsupport;
namespace fs = std::filesystem;
using ts::ByteVec;
using Names = std::vector<std::string>;

std::optional<ByteVec> bytes(std::string_view s) {
    return ts::to_bytes(s);
}

Archive open_archive(const fs::path& path) {
    auto a = Archive::open(path);
    if (!a) ADD_FAILURE() << a.error().into_ks_error().to_string();
    return std::move(*a);
}

// The read audit writes into a file of the test's temporary folder for the scope.
class AuditToFile {
  public:
    explicit AuditToFile(const fs::path& file)
        : env_("HALVENDOR_READ_AUDIT", file.string().c_str()), file_(file) {
        read_audit::reset_for_tests();
    }
    ~AuditToFile() { read_audit::reset_for_tests(); }
    std::string text() const {
        return fs::exists(file_) ? ts::to_string(ts::read_file(file_)) : std::string();
    }

  private:
    ts::ScopedEnv env_;
    fs::path file_;
};

class DataSources : public ::testing::Test {
  protected:
    void SetUp() override {
        read_audit::reset_for_tests();
        ts::write_file(dir_ / "loose/a/b/c/d/deep.txt", "4 levels");
        ts::write_file(dir_ / "loose/a/b/c/d/e/deeper.txt", "5 levels");
        ts::write_file(dir_ / "loose/textures/foo.dds", "loose foo");
        ts::write_file(dir_ / "loose/textures_hd/foo.dds", "loose hd foo");
        ts::write_file(dir_ / "loose/shared.txt", "loose shared");
        ts::write_file(dir_ / "loose/Case.txt", "upper");
        ts::write_file(dir_ / "outside.txt", "secret");
        ts::write_hvpak_file(dir_ / "pack.hvpak", {ts::stored_entry("textures/foo.dds", "packed foo"),
                                                   ts::stored_entry("textures_hd/foo.dds", "packed hd foo"),
                                                   ts::stored_entry("shared.txt", "packed shared"),
                                                   ts::stored_entry("case.txt", "lower"),
                                                   ts::zstd_entry("compressed.txt", "zstd bytes")});
    }
    void TearDown() override { read_audit::reset_for_tests(); }

    std::shared_ptr<LooseFolder> loose() const { return std::make_shared<LooseFolder>(dir_ / "loose"); }
    std::shared_ptr<ArchiveSource> pack() const {
        return std::make_shared<ArchiveSource>(open_archive(dir_ / "pack.hvpak"));
    }

    ts::TempDir dir_;
};

TEST_F(DataSources, LooseFolderReadsInsideItsRootOnly) {
    auto lf = loose();
    EXPECT_EQ(lf->read("textures/foo.dds"), bytes("loose foo"));
    EXPECT_EQ(lf->read("textures/../shared.txt"), bytes("loose shared"));
    EXPECT_TRUE(lf->contains("a/b/c/d/deep.txt"));
    EXPECT_FALSE(lf->contains("a/b"));  // a folder is not a file
    EXPECT_EQ(lf->read("a/b"), std::nullopt);
    EXPECT_EQ(lf->read("missing.txt"), std::nullopt);
    EXPECT_FALSE(lf->contains("missing.txt"));

    const std::string outside = (dir_ / "outside.txt").string();
    for (std::string_view escape :
         {std::string_view("../outside.txt"), std::string_view("a/../../outside.txt"),
          std::string_view(outside), std::string_view("/etc/hostname"),
          std::string_view("..\0/x", 5)}) {  // a zero byte would cut the path to ".."
        EXPECT_EQ(lf->read(escape), std::nullopt) << escape;
        EXPECT_FALSE(lf->contains(escape)) << escape;
        EXPECT_EQ(lf->read_prefix(escape, 4), std::nullopt) << escape;
        EXPECT_TRUE(lf->list(escape).empty()) << escape;
    }
    // A pipe among the files neither blocks nor is read.
    ASSERT_EQ(::mkfifo((dir_ / "loose/pipe").c_str(), 0600), 0);
    EXPECT_EQ(lf->read("pipe"), std::nullopt);
    EXPECT_EQ(lf->read_prefix("pipe", 4), std::nullopt);

    EXPECT_EQ(lf->read_prefix("shared.txt", 5), bytes("loose"));
    EXPECT_EQ(lf->read_prefix("shared.txt", 1000), bytes("loose shared"));
    EXPECT_EQ(lf->read_prefix("shared.txt", 0), ByteVec{});
    EXPECT_EQ(lf->read_prefix("missing.txt", 0), std::nullopt);
    EXPECT_EQ(lf->describe(), "folder " + (dir_ / "loose").string());
    std::string form;
    lf->fmt(form);
    EXPECT_EQ(form, "LooseFolder { root: \"" + (dir_ / "loose").string() + "\" }");
}

TEST_F(DataSources, LooseFolderListsFourLevelsAndSkipsLinks) {
    auto lf = loose();
    EXPECT_EQ(lf->list(""), (Names{"Case.txt", "a/b/c/d/deep.txt", "shared.txt", "textures/foo.dds",
                                   "textures_hd/foo.dds"}));
    // From the root, a/b/c/d/e is the fifth level; from a it is the fourth.
    EXPECT_EQ(lf->list("a"), (Names{"a/b/c/d/deep.txt", "a/b/c/d/e/deeper.txt"}));
    EXPECT_EQ(lf->list("a/b/"), (Names{"a/b/c/d/deep.txt", "a/b/c/d/e/deeper.txt"}));
    EXPECT_EQ(lf->list("a/b//"), lf->list("a/b"));
    EXPECT_EQ(lf->list("textures"), (Names{"textures/foo.dds"}));
    EXPECT_TRUE(lf->list("nothing").empty());
    EXPECT_TRUE(lf->list("shared.txt").empty());

    fs::create_symlink(dir_ / "loose/textures", dir_ / "loose/linked");
    fs::create_symlink(dir_ / "loose/shared.txt", dir_ / "loose/link.txt");
    ts::write_file(dir_ / "loose/odd/\xff.txt", "x");
    EXPECT_EQ(lf->list(""), (Names{"Case.txt", "a/b/c/d/deep.txt", "odd/\xEF\xBF\xBD.txt", "shared.txt",
                                   "textures/foo.dds", "textures_hd/foo.dds"}));
}

TEST_F(DataSources, ArchiveSourceAnswersThroughTheArchive) {
    auto ps = pack();
    EXPECT_EQ(ps->read("Textures\\Foo.DDS"), bytes("packed foo"));
    EXPECT_EQ(ps->read("compressed.txt"), bytes("zstd bytes"));
    EXPECT_TRUE(ps->contains("TEXTURES/foo.dds"));
    EXPECT_FALSE(ps->contains("textures"));
    EXPECT_EQ(ps->read_prefix("compressed.txt", 4), std::nullopt);
    EXPECT_EQ(ps->read_prefix("shared.txt", 0), ByteVec{});
    EXPECT_EQ(ps->read_prefix("shared.txt", 6), bytes("packed"));
    EXPECT_EQ(ps->list("textures"), (Names{"textures/foo.dds", "textures_hd/foo.dds"}));
    EXPECT_EQ(ps->list("textures/"), (Names{"textures/foo.dds"}));
    EXPECT_EQ(ps->list("Textures"), Names{});
    EXPECT_EQ(ps->describe(), "archive " + (dir_ / "pack.hvpak").string());
    std::string form;
    ps->fmt(form);
    EXPECT_EQ(form.rfind("ArchiveSource { archive: Archive { source: File(\"", 0), 0u) << form;

    testing::internal::CaptureStderr();
    EXPECT_EQ(ps->read("missing.txt"), std::nullopt);
    EXPECT_EQ(ps->read("../x"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a missing entry is an answer
}

TEST_F(DataSources, FirstSourceWinsAndBrokenCopiesAreReported) {
    SourceSet set;
    set.push(pack());
    set.push(loose());
    EXPECT_EQ(set.find("shared.txt"), bytes("packed shared"));
    EXPECT_EQ(set.find("a/b/c/d/deep.txt"), bytes("4 levels"));
    EXPECT_EQ(set.find("nowhere"), std::nullopt);
    EXPECT_TRUE(set.contains("textures/foo.dds"));
    EXPECT_FALSE(set.contains("nowhere"));

    // A corrupt entry in the first source: the loose copy is served and the fallback is logged.
    ByteVec corrupt = ts::write_hvpak({ts::stored_entry("shared.txt", "packed shared")});
    corrupt[ts::hvpak_payload_at(corrupt, 0)] ^= 1;
    ts::write_file(dir_ / "corrupt.hvpak", corrupt);
    SourceSet broken;
    auto corrupt_source = std::make_shared<ArchiveSource>(open_archive(dir_ / "corrupt.hvpak"));
    broken.push(corrupt_source);
    broken.push(loose());
    testing::internal::CaptureStderr();
    EXPECT_EQ(broken.find("Shared.txt"), std::nullopt);  // the loose folder does not lower-case
    EXPECT_EQ(broken.find("shared.txt"), bytes("loose shared"));
    std::string log = testing::internal::GetCapturedStderr();
    const std::string hash = fmt::format("0x{:08x}", crc32(ts::to_bytes("qacked shared")));
    const std::string want = fmt::format(
        "kestrivane: gamedata: archive entry '{{}}' unusable (corrupt: entry "
        "'shared.txt': hash {}, stored 0x{:08x}); reading the loose file\n",
        hash, crc32(ts::to_bytes("packed shared")));
    EXPECT_EQ(log,
              fmt::format(fmt::runtime(want), "Shared.txt") + fmt::format(fmt::runtime(want), "shared.txt"));

    // An archive that was opened but can no longer be read (its file was cut short) is
    // reported too, never taken as "this archive does not hold the file".
    fs::resize_file(dir_ / "corrupt.hvpak", ts::hvpak_payload_at(corrupt, 0) + 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(broken.find("shared.txt"), bytes("loose shared"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kestrivane: gamedata: archive entry 'shared.txt' unusable (corrupt: entry 'shared.txt': "
              "unexpected end of file); reading the loose file\n");
}

TEST_F(DataSources, ReadPrefixAsksOnlyTheFirstHolder) {
    SourceSet set;
    set.push(pack());
    set.push(loose());
    ts::write_file(dir_ / "loose/compressed.txt", "loose copy");
    EXPECT_EQ(set.read_prefix("compressed.txt", 4), std::nullopt);  // the archive holds it, compressed
    EXPECT_EQ(set.read_prefix("shared.txt", 0), ByteVec{});
    EXPECT_EQ(set.read_prefix("a/b/c/d/deep.txt", 1), bytes("4"));
    EXPECT_EQ(set.read_prefix("nowhere", 4), std::nullopt);
    // The header-sniff fallback: the whole read still finds the bytes.
    EXPECT_EQ(set.find("compressed.txt"), bytes("zstd bytes"));
}

TEST_F(DataSources, ListJoinsSortsAndDropsRepeats) {
    SourceSet set;
    set.push(loose());
    set.push(pack());
    EXPECT_EQ(set.list(""), (Names{"Case.txt", "a/b/c/d/deep.txt", "case.txt", "compressed.txt", "shared.txt",
                                   "textures/foo.dds", "textures_hd/foo.dds"}));
    EXPECT_EQ(set.list("textures"), (Names{"textures/foo.dds", "textures_hd/foo.dds"}));
}

TEST_F(DataSources, EmptySetAndAuditRecords) {
    AuditToFile audit(dir_ / "audit.txt");
    SourceSet empty;
    EXPECT_EQ(empty.find("x/y.txt"), std::nullopt);
    EXPECT_FALSE(empty.contains("x/z.txt"));
    EXPECT_EQ(empty.read_prefix("x/w.txt", 4), std::nullopt);
    EXPECT_EQ(audit.text(), "MISS\tsources\tx/y.txt\nMISS\tsources\tx/z.txt\n");

    SourceSet set;
    set.push(pack());
    set.push(loose());
    EXPECT_EQ(set.find("Shared.TXT"), bytes("packed shared"));
    EXPECT_TRUE(set.contains("a/b/c/d/deep.txt"));
    EXPECT_EQ(set.read_prefix("textures_hd/foo.dds", 3), bytes("pac"));
    EXPECT_EQ(set.read_prefix("nowhere", 3), std::nullopt);
    EXPECT_TRUE(set.list("").size() > 0);  // not audited
    const std::string archive = "archive " + (dir_ / "pack.hvpak").string();
    const std::string folder = "folder " + (dir_ / "loose").string();
    EXPECT_EQ(audit.text(),
              "MISS\tsources\tx/y.txt\nMISS\tsources\tx/z.txt\n"
              "HIT\tsources\tshared.txt\t" +
                  archive +
                  "\n"
                  "HIT\tsources\ta/b/c/d/deep.txt\t" +
                  folder +
                  "\n"
                  "HIT\tsources\ttextures_hd/foo.dds\t" +
                  archive + "\n");
}

TEST_F(DataSources, FolderPackSourceStripsItsPrefix) {
    ts::write_hvpak_file(dir_ / "base.hvpak", {ts::stored_entry("base/a.txt", "in base"),
                                               ts::stored_entry("basement.txt", "not in base"),
                                               ts::zstd_entry("base/sub/b.txt", "sub file")});
    FolderPackSource fp(open_archive(dir_ / "base.hvpak"), "base/");
    EXPECT_EQ(fp.file_names(),
              (std::vector<std::pair<std::string, std::uint64_t>>{{"a.txt", 7}, {"sub/b.txt", 8}}));
    EXPECT_EQ(fp.read("a.txt"), ts::to_bytes("in base"));
    EXPECT_EQ(fp.read("sub/b.txt"), ts::to_bytes("sub file"));
    auto missing = fp.read("ment.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "ks error [io]: pack: no entry 'base/ment.txt'");

    FolderPackSource whole(open_archive(dir_ / "base.hvpak"), "");
    EXPECT_EQ(whole.file_names().size(), 3u);
    EXPECT_EQ(whole.read("basement.txt"), ts::to_bytes("not in base"));
    FolderPackSource exact(open_archive(dir_ / "base.hvpak"), "basement.txt");
    EXPECT_EQ(exact.file_names(), (std::vector<std::pair<std::string, std::uint64_t>>{{"", 11}}));

    std::string form;
    fp.fmt(form);
    EXPECT_EQ(form.rfind("FolderPackSource { archive: Archive { ", 0), 0u);
    EXPECT_TRUE(form.ends_with("], file_len: " + std::to_string(fs::file_size(dir_ / "base.hvpak")) +
                               " }, strip: \"base/\" }"))
        << form;
}

}  // namespace
}  // namespace ks
