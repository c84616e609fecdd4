#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/hvpak.hpp"
#include "ks/testsupport/retail_pak.hpp"
#include "run_program.hpp"

namespace ks::testsupport {
namespace {

ProgramRun ksdump(std::vector<std::string> args) { return run_program(KSDUMP_PATH, args); }

TEST(Ksdump, ListsAndReadsArchives) {
    TempDir dir;
    write_hvpak_file(dir / "a.hvpak", {stored_entry("data/x.txt", "stored"), zstd_entry("data/y.txt", "packed")});
    auto list = ksdump({"hvpak", (dir / "a.hvpak").string()});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    auto json = nlohmann::json::parse(list.out);
    ASSERT_EQ(json["entries"].size(), 2u);
    EXPECT_EQ(json["entries"][1]["name"], "data/y.txt");
    EXPECT_EQ(ksdump({"hvpak", (dir / "a.hvpak").string(), "--read", "Data\\Y.txt"}).out, "packed");

    write_file(dir / "pak/ks1.pak", write_retail_pak({{"dir", "f.txt", to_bytes("retail")}}));
    auto pak = ksdump({"pak", (dir / "pak/ks1.pak").string()});
    ASSERT_EQ(pak.exit_code, 0) << pak.err;
    EXPECT_EQ(nlohmann::json::parse(pak.out)["entries"][0]["path"], "dir\\f.txt");
    EXPECT_EQ(ksdump({"pak", (dir / "pak/ks1.pak").string(), "--read", "DIR/F.TXT"}).out, "retail");

    // The install mount: the retail pak wins over base.hvpak for the same path.
    write_hvpak_file(dir / "base.hvpak", {stored_entry("dir/f.txt", "base"), stored_entry("only.txt", "o")});
    auto vfs = ksdump({"vfs", dir.path().string()});
    ASSERT_EQ(vfs.exit_code, 0) << vfs.err;
    EXPECT_EQ(nlohmann::json::parse(vfs.out)["paks"], 1);
    EXPECT_EQ(ksdump({"vfs", dir.path().string(), "--read", "DIR\\F.TXT"}).out, "retail");
}

TEST(Ksdump, FailuresPrintTheErrorLine) {
    TempDir dir;
    write_file(dir / "bad.hvpak", "HVPACK\x00\x02 nothing more");
    auto bad = ksdump({"hvpak", (dir / "bad.hvpak").string()});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err.rfind("ks error [", 0), 0u) << bad.err;
    auto missing = ksdump({"vfs", dir.path().string(), "--read", "nope.txt"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "ks error [io]: vfs: no entry for nope.txt\n");
}

}  // namespace
}  // namespace ks::testsupport
