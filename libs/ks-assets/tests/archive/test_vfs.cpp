#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/archive/vfs.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::to_string;
using testsupport::write_file;

// A package that lists names without holding bytes: enough to fill an index cheaply.
class ListPack final : public PackReader {
  public:
    explicit ListPack(std::vector<std::pair<std::string, std::uint64_t>> names) : names_(std::move(names)) {}
    void fmt(std::string& out) const override { out += "ListPack"; }
    std::vector<std::pair<std::string, std::uint64_t>> file_names() const override { return names_; }
    Result<ByteBuf> read(std::string_view name) const override {
        return testsupport::to_bytes(std::string("pack:") + std::string(name));
    }

  private:
    std::vector<std::pair<std::string, std::uint64_t>> names_;
};

PackReaderPtr numbered_pack(std::size_t n, std::string_view stem) {
    std::vector<std::pair<std::string, std::uint64_t>> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) names.emplace_back(fmt::format("{}/{}", stem, i), 1);
    return std::make_shared<ListPack>(std::move(names));
}

TEST(Vfs, NormalisesPaths) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Textures\\Foo.DDS", "textures/foo.dds"},
        {"textures/foo.dds", "textures/foo.dds"},
        {"/textures//./foo.dds", "textures/foo.dds"},
        {"a/../b", "a/../b"},
        {"\xC3\x84RGER/x", "\xC3\x84rger/x"},  // non-ASCII letters keep their case
        {"", ""},
        {"///", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Vfs::normalize_path(c.in), c.out) << c.in;
    EXPECT_EQ(Vfs::join_key("mods/x", "A\\B"), "mods/x/a/b");
    EXPECT_EQ(Vfs::join_key("", "A"), "a");
    EXPECT_EQ(Vfs::join_key("mods", ""), "mods");
}

TEST(Vfs, LaterMountTakesPathsOver) {
    TempDir dir;
    write_file(dir / "one/data/x.txt", "first");
    write_file(dir / "two/Data/X.txt", "second");
    Vfs vfs;
    auto a = vfs.index_folder("", dir / "one");
    auto b = vfs.index_folder("", dir / "two");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, 1u);
    EXPECT_EQ(*b, 2u);
    EXPECT_EQ(to_string(*vfs.read("DATA\\x.TXT")), "second");
    ASSERT_EQ(vfs.sources().size(), 2u);
    EXPECT_EQ(vfs.sources()[0].keys, std::vector<std::string>{"data/x.txt"});
    ASSERT_NE(vfs.source_of("data/x.txt"), nullptr);
    EXPECT_EQ(vfs.source_of("data/x.txt")->number, 2u);
    auto found = vfs.resolve("data/x.txt");
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->size);  // loose files have no recorded size
    EXPECT_EQ(found->key, "data/x.txt");
}

TEST(Vfs, FirstFileInPathOrderKeepsAKeyWithinOneMount) {
    TempDir dir;
    write_file(dir / "m/Foo.txt", "upper");
    write_file(dir / "m/foo.txt", "lower");
    Vfs vfs;
    ASSERT_TRUE(vfs.index_folder("", dir / "m"));
    EXPECT_EQ(to_string(*vfs.read("foo.txt")), "upper");
    EXPECT_EQ(vfs.sources()[0].keys.size(), 1u);
}

TEST(Vfs, MountPointsAndDepthAndLinks) {
    TempDir dir;
    write_file(dir / "m/a.txt", "a");
    fs::path deep = dir / "m";
    for (int i = 1; i <= 8; ++i) {
        deep /= fmt::format("d{}", i);
        write_file(deep / "f.txt", "x");
    }
    fs::create_directories(dir / "outside");
    write_file(dir / "outside/secret.txt", "s");
    fs::create_directory_symlink(dir / "outside", dir / "m/linked");
    fs::create_symlink(dir / "outside/secret.txt", dir / "m/link.txt");

    Vfs vfs;
    ASSERT_TRUE(vfs.index_folder("mods/x/", dir / "m"));
    ASSERT_TRUE(vfs.index_folder("mods/x", dir / "m"));
    EXPECT_EQ(vfs.sources()[0].prefix, "mods/x");
    EXPECT_EQ(vfs.sources()[1].prefix, "mods/x");
    EXPECT_TRUE(vfs.resolve("mods/x/a.txt"));
    EXPECT_TRUE(vfs.resolve("mods/x/d1/d2/d3/d4/d5/d6/d7/f.txt"));
    EXPECT_FALSE(vfs.resolve("mods/x/d1/d2/d3/d4/d5/d6/d7/d8/f.txt"));
    EXPECT_FALSE(vfs.resolve("mods/x/link.txt"));
    EXPECT_FALSE(vfs.resolve("mods/x/linked/secret.txt"));
}

TEST(Vfs, ReadErrors) {
    TempDir dir;
    write_file(dir / "m/gone.txt", "x");
    Vfs vfs;
    ASSERT_TRUE(vfs.index_folder("", dir / "m"));
    fs::remove(dir / "m/gone.txt");
    auto missing = vfs.read("Nope.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "ks error [io]: vfs: no entry for Nope.txt");
    auto gone = vfs.read("gone.txt");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().parts().at(0), "vfs: read " + (dir / "m/gone.txt").string());

    write_file(dir / "short.bin", "abc");
    auto range = Vfs::read_range(dir / "short.bin", 1, 10);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().parts().at(0),
              fmt::format("vfs: read 10 bytes at 1 of {}", (dir / "short.bin").string()));
    EXPECT_EQ(to_string(*Vfs::read_range(dir / "short.bin", 1, 2)), "bc");
}

TEST(Vfs, PackagesAndSortedPaths) {
    Vfs vfs;
    auto pack = std::make_shared<ListPack>(
        std::vector<std::pair<std::string, std::uint64_t>>{{"ab", 3}, {"a_b", 0}, {"A/B", 5}});
    ASSERT_TRUE(vfs.mount("", "origin.pack", pack));
    auto paths = vfs.all_paths();
    EXPECT_EQ(paths, (std::vector<std::string_view>{"a/b", "a_b", "ab"}));
    EXPECT_EQ(*vfs.resolve("a/b")->size, 5u);
    EXPECT_FALSE(vfs.resolve("a_b")->size);              // a package file of size 0 has no size either
    EXPECT_EQ(to_string(*vfs.read("A/B")), "pack:A/B");  // the package is asked by its own name
    EXPECT_TRUE(Vfs().all_paths().empty());
}

TEST(Vfs, CeilingRefusesAWholeMountAndLeavesTheIndexAlone) {
    Vfs vfs;
    ASSERT_TRUE(vfs.mount("", "big", numbered_pack(kVfsMaxEntries - 1, "big")));
    EXPECT_EQ(vfs.size(), kVfsMaxEntries - 1);

    // Two new keys would pass the ceiling: nothing of the mount is kept, no number is used.
    auto refused = vfs.mount("", "two", numbered_pack(2, "two"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(),
              "ks error [limit]: vfs: refusing to index more than 200000 entries");
    EXPECT_EQ(vfs.size(), kVfsMaxEntries - 1);
    EXPECT_FALSE(vfs.resolve("two/0"));
    EXPECT_EQ(vfs.sources().size(), 1u);

    ASSERT_TRUE(vfs.mount("", "one", numbered_pack(1, "one")));
    EXPECT_EQ(vfs.size(), kVfsMaxEntries);
    // Full: even a key that would only replace an existing one is refused.
    auto replace = vfs.mount("", "again", numbered_pack(1, "one"));
    ASSERT_FALSE(replace);
    EXPECT_EQ(vfs.source_of("one/0")->number, 2u);
    // A mount that adds no key still succeeds and takes the next number.
    TempDir empty;
    auto n = vfs.index_folder("", empty.path());
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 3u);
}

}  // namespace
}  // namespace ks
