#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/archive/gamedata_mount.hpp"
#include "ks/assets/archive/read_audit.hpp"
#include "ks/assets/archive/vfs.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/hvpak.hpp"
#include "ks/testsupport/retail_pak.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using namespace testsupport;

// A retail pak whose header records how long its directory is, as the retail files do.
ByteVec retail_pak(const std::vector<RetailPakFile>& files, std::optional<std::uint32_t> dir_len = {}) {
    auto layout = build_retail_pak(files);
    put_u32(layout.bytes, 84, dir_len.value_or(static_cast<std::uint32_t>(layout.data_offset)));
    return layout.bytes;
}

RetailPakFile pak_file(std::string dir, std::string name, std::string_view text) {
    return {std::move(dir), std::move(name), to_bytes(text)};
}

TEST(RetailPakMount, ReadsEntriesByAnySpellingOfTheirPath) {
    TempDir dir;
    const fs::path pak = dir / "ks1.pak";
    write_file(
        pak, retail_pak({pak_file("Data\\Script", "Start.lua", "print(1)"), pak_file("", "top.txt", "top")}));
    Vfs vfs;
    ASSERT_TRUE(vfs.mount_retail_pak("", pak));
    EXPECT_EQ(to_string(*vfs.read("DATA\\SCRIPT\\START.LUA")), "print(1)");
    EXPECT_EQ(to_string(*vfs.read("top.txt")), "top");
    EXPECT_EQ(*vfs.resolve("data/script/start.lua")->size, 8u);
    EXPECT_EQ(vfs.sources()[0].kind, VfsSourceKind::PakFile);
}

TEST(RetailPakMount, DirectoryLengthOutOfRangeFallsBackToTheWholeFile) {
    for (std::uint32_t dir_len : {0u, 91u, 0xFFFFFFu}) {
        TempDir dir;
        write_file(dir / "a.pak", retail_pak({pak_file("d", "x.bin", "payload")}, dir_len));
        Vfs vfs;
        ASSERT_TRUE(vfs.mount_retail_pak("", dir / "a.pak")) << dir_len;
        EXPECT_EQ(to_string(*vfs.read("d/x.bin")), "payload");
    }
}

TEST(RetailPakMount, ZlibIsDecidedFromTheEntryBytes) {
    TempDir dir;
    const ByteVec zlib_head = {0x78, 0x9C, 1, 2, 3};
    write_file(dir / "z.pak", retail_pak({{"", "packed.bin", zlib_head}, pak_file("", "plain.txt", "xy")}));
    Vfs vfs;
    ASSERT_TRUE(vfs.mount_retail_pak("", dir / "z.pak"));
    // Only the leading part of the pak was read at mount time; the answer comes from the bytes.
    EXPECT_TRUE(*vfs.is_zlib("packed.bin"));
    EXPECT_FALSE(*vfs.is_zlib("plain.txt"));
    EXPECT_TRUE(Vfs::zlib_header(zlib_head));
}

TEST(RetailPakMount, BrokenPaksAreRefusedWithTheirPath) {
    TempDir dir;
    write_file(dir / "short.pak", "tiny");
    Vfs vfs;
    auto bad = vfs.mount_retail_pak("", dir / "short.pak");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), ErrorKind::Parse);
    EXPECT_EQ(bad.error().parts().at(0), "vfs: parse pak " + (dir / "short.pak").string());
    EXPECT_NE(bad.error().parts().at(1).find("PAK header field 'header (0x5C bytes)' is out of range"),
              std::string::npos);
    auto missing = vfs.mount_retail_pak("", dir / "none.pak");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(vfs.sources().empty());

    // An entry whose range runs past the end of the file fails at read time.
    auto layout = build_retail_pak({pak_file("", "cut.bin", "0123456789")});
    put_u32(layout.bytes, 84, static_cast<std::uint32_t>(layout.data_offset));
    layout.bytes.resize(layout.bytes.size() - 4);
    write_file(dir / "cut.pak", layout.bytes);
    ASSERT_TRUE(vfs.mount_retail_pak("", dir / "cut.pak"));
    auto cut = vfs.read("cut.bin");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().parts().at(0),
              fmt::format("vfs: read 10 bytes at {} of {}", layout.data_offset, (dir / "cut.pak").string()));
}

// A fixture install: one path in base.hvpak, in a retail pak and in two patch archives.
struct Install {
    TempDir dir;
    Install() {
        write_hvpak_file(dir / "base.hvpak",
                         {stored_entry("data/x.txt", "base"), stored_entry("data/base-only.txt", "b")});
        write_file(dir / "pak/ks1.pak", retail_pak({pak_file("data", "x.txt", "retail")}));
        write_hvpak_file(dir / "patches/a.hvpak", {stored_entry("data/x.txt", "patch a")});
        write_hvpak_file(dir / "patches/b.HVPAK", {zstd_entry("data/x.txt", "patch b")});
    }
};

TEST(InstallMount, LaterSourcesWin) {
    Install install;
    Vfs vfs;
    auto stats = vfs.mount_install(install.dir.path(), "");
    ASSERT_TRUE(stats) << stats.error().to_string();
    EXPECT_EQ(stats->paks, 1u);
    EXPECT_EQ(stats->patches, 2u);
    EXPECT_TRUE(stats->base_archive);
    EXPECT_EQ(to_string(*vfs.read("Data\\X.txt")), "patch b");
    EXPECT_EQ(to_string(*vfs.read("data/base-only.txt")), "b");
    EXPECT_EQ(vfs.source_of("data/x.txt")->root, install.dir / "patches/b.HVPAK");

    fs::remove_all(install.dir / "patches");
    Vfs without_patches;
    ASSERT_TRUE(without_patches.mount_install(install.dir.path(), ""));
    EXPECT_EQ(to_string(*without_patches.read("data/x.txt")), "retail");
}

TEST(InstallMount, EmptyInstallAndNonFilesUnderPak) {
    TempDir empty;
    Vfs vfs;
    auto stats = vfs.mount_install(empty.path(), "");
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->paks, 0u);
    EXPECT_EQ(stats->patches, 0u);
    EXPECT_FALSE(stats->base_archive);

    Install install;
    fs::create_directories(install.dir / "pak/old.pak");      // a folder, not a pak
    fs::create_directories(install.dir / "patches/d.hvpak");  // a folder, not a patch
    write_file(install.dir / "pak/KS2.PAK", retail_pak({pak_file("", "two.txt", "2")}));
    Vfs full;
    auto s = full.mount_install(install.dir.path(), "");
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(s->paks, 2u);
    EXPECT_EQ(s->patches, 2u);
    EXPECT_EQ(to_string(*full.read("two.txt")), "2");
}

TEST(InstallMount, AFailureLeavesTheIndexAsItWas) {
    Install install;
    write_file(install.dir / "pak/ks9.pak", "not a pak at all, far too short");
    Vfs vfs;
    TempDir other;
    write_file(other / "keep.txt", "kept");
    ASSERT_TRUE(vfs.index_folder("", other.path()));
    auto failed = vfs.mount_install(install.dir.path(), "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().parts().at(0), "vfs: parse pak " + (install.dir / "pak/ks9.pak").string());
    EXPECT_EQ(vfs.size(), 1u);
    EXPECT_EQ(vfs.sources().size(), 1u);
    EXPECT_FALSE(vfs.resolve("data/x.txt"));
    // The next mount gets the number after the last successful one.
    EXPECT_EQ(*vfs.index_folder("", other.path()), 2u);

    fs::remove(install.dir / "pak/ks9.pak");
    write_file(install.dir / "patches/c.hvpak", "broken");
    auto bad_patch = vfs.mount_install(install.dir.path(), "");
    ASSERT_FALSE(bad_patch);
    EXPECT_EQ(bad_patch.error().kind(), ErrorKind::Parse);
    EXPECT_FALSE(vfs.resolve("data/x.txt"));
}

TEST(InstallMount, PartArchives) {
    TempDir dir;
    write_hvpak_file(dir / "audio.hvpak",
                     {stored_entry("audio/sfx/a.wav", "wav"), stored_entry("other.txt", "o")});
    write_hvpak_file(dir / "faces.hvpak", {stored_entry("heads/x.glb", "glb")});
    Vfs vfs;
    auto audio = vfs.mount_part_archive(dir.path(), "audio", "");
    ASSERT_TRUE(std::holds_alternative<MountedAt>(audio));
    EXPECT_EQ(to_string(*vfs.read("sfx/a.wav")), "wav");
    EXPECT_FALSE(vfs.resolve("other.txt"));
    EXPECT_TRUE(std::holds_alternative<NotPresent>(vfs.mount_part_archive(dir.path(), "faces", "")));
    EXPECT_TRUE(std::holds_alternative<NotPresent>(vfs.mount_part_archive(dir.path(), "textures", "")));
    EXPECT_EQ(mount::base_archive_names(dir.path()), std::vector<std::string>{});
}

TEST(GamedataSources, SearchOrder) {
    TempDir dir;
    write_file(dir / "data/x.txt", "loose");
    write_hvpak_file(dir / "textures.hvpak",
                     {stored_entry("data/x.txt", "part"), stored_entry("data/p.txt", "part only")});
    write_hvpak_file(dir / "patches/a.hvpak", {stored_entry("data/y.txt", "patch a")});
    write_hvpak_file(dir / "patches/b.hvpak", {stored_entry("data/y.txt", "patch b")});
    {
        ScopedEnv off("HALVENDOR_GAMEDATA_ARCHIVE", nullptr);
        auto set = gamedata::for_gamedata(dir.path());
        EXPECT_EQ(to_string(*set.find("data/x.txt")), "loose");
        EXPECT_EQ(to_string(*set.find("data/p.txt")), "part only");
        EXPECT_EQ(to_string(*set.find("data/y.txt")), "patch b");  // highest name searched first
    }
    {
        ScopedEnv on("HALVENDOR_GAMEDATA_ARCHIVE", "1");
        EXPECT_EQ(to_string(*gamedata::for_gamedata(dir.path()).find("data/x.txt")), "part");
    }
    EXPECT_EQ(to_string(*gamedata::for_gamedata_archives(dir.path()).find("data/x.txt")), "part");
}

TEST(GamedataSources, ArchiveModeRule) {
    TempDir dir;
    ScopedEnv off("HALVENDOR_GAMEDATA_ARCHIVE", nullptr);
    EXPECT_FALSE(gamedata::archive_mode(dir.path()));
    write_hvpak_file(dir / "halvendor.hvpak", {stored_entry("data/x.txt", "main")});
    write_file(dir / "data/x.txt", "loose");
    EXPECT_TRUE(gamedata::archive_mode(dir.path()));
    EXPECT_EQ(to_string(*gamedata::for_gamedata(dir.path()).find("data/x.txt")), "main");
    fs::create_directories(dir / "textures");
    EXPECT_FALSE(gamedata::archive_mode(dir.path()));
    EXPECT_EQ(to_string(*gamedata::for_gamedata(dir.path()).find("data/x.txt")), "loose");
    {
        ScopedEnv on("HALVENDOR_GAMEDATA_ARCHIVE", "1");
        EXPECT_TRUE(gamedata::archive_mode(dir.path()));
    }
    {
        ScopedEnv other("HALVENDOR_GAMEDATA_ARCHIVE", "true");
        EXPECT_FALSE(gamedata::archive_mode(dir.path()));
    }
    fs::remove_all(dir / "textures");
    fs::create_directories(dir / "textures_hd");
    EXPECT_FALSE(gamedata::archive_mode(dir.path()));
}

TEST(GamedataSources, UnusableMainArchiveIsLoggedAndSkipped) {
    TempDir dir;
    write_file(dir / "halvendor.hvpak", "HVPACK but broken");
    write_file(dir / "data/x.txt", "loose");
    testing::internal::CaptureStderr();
    auto set = gamedata::for_gamedata(dir.path());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("gamedata: archive unusable ("), std::string::npos);
    EXPECT_NE(err.find("); reading the loose folder"), std::string::npos);
    EXPECT_EQ(to_string(*set.find("data/x.txt")), "loose");
}

TEST(ModSources, RegistryCountsChanges) {
    const auto before = mounts::current();
    TempDir dir;
    write_file(dir / "data/x.txt", "mod");
    write_file(dir / "g/data/x.txt", "loose");
    mounts::set_mod_sources({std::make_shared<LooseFolder>(dir.path())});
    EXPECT_EQ(mounts::current(), before + 1);
    EXPECT_EQ(mounts::mod_sources().size(), 1u);
    EXPECT_EQ(to_string(*gamedata::for_gamedata(dir / "g").find("data/x.txt")), "mod");
    mounts::set_mod_sources({});
    EXPECT_EQ(mounts::current(), before + 2);
    EXPECT_TRUE(mounts::mod_sources().empty());
}

TEST(VfsAudit, RecordsHitsAndMisses) {
    TempDir dir;
    const fs::path out = dir / "audit.txt";
    ScopedEnv audit("HALVENDOR_READ_AUDIT", out.c_str());
    read_audit::reset_for_tests();
    write_file(dir / "game/Textures/Foo.dds", "dds");
    Vfs vfs;
    ASSERT_TRUE(vfs.index_folder("", dir / "game"));
    ASSERT_TRUE(vfs.read("Textures\\Foo.DDS"));
    ASSERT_TRUE(vfs.read("Textures\\Foo.DDS"));
    ASSERT_FALSE(vfs.read("textures/missing.dds"));
    const std::string lines = to_string(read_file(out));
    EXPECT_EQ(lines, "HIT\tvfs\ttextures/foo.dds\tgame\nMISS\tvfs\ttextures/missing.dds\n");
    auto summary = read_audit::summary(8);
    EXPECT_EQ(summary.hits, 1u);
    EXPECT_EQ(summary.misses, 1u);
    EXPECT_EQ(summary.areas["vfs:textures"], (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
    read_audit::reset_for_tests();
}

}  // namespace
}  // namespace ks
