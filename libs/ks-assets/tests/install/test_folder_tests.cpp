#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/install_tree.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::write_file;

TEST(FolderTests, IsPackaged) {
    struct Row {
        const char* path;
        bool packaged;
    } rows[] = {
        {"/app/bin", true},
        {"/app/bin/", true},
        {"/app/bin/sub", false},
        {"/opt/app/bin", false},
        {"/Applications/Halvendor.app/Contents/MacOS", true},
        {"/Applications/.app/Contents/MacOS", false},
        {"/Applications/Halvendor/Contents/MacOS", false},
        {"MacOS", false},
        {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(install::is_packaged(row.path), row.packaged) << row.path;
}

TEST(FolderTests, GameFolderNeedsPakFolderOrHvpakFile) {
    TempDir tmp;
    write_file(tmp / "file-pak" / "pak", std::string_view("not a folder"));
    testsupport::make_hvpak_game_folder(tmp / "hvpak-only");
    testsupport::make_retail_game_folder(tmp / "retail");
    fs::create_directories(tmp / "hvpak-is-folder" / "base.hvpak");
    fs::create_directories(tmp / "empty");

    EXPECT_FALSE(install::is_game_folder(tmp / "file-pak"));
    EXPECT_TRUE(install::is_game_folder(tmp / "hvpak-only"));
    EXPECT_TRUE(install::is_game_folder(tmp / "retail"));
    EXPECT_FALSE(install::is_game_folder(tmp / "hvpak-is-folder"));
    EXPECT_FALSE(install::is_game_folder(tmp / "empty"));
    EXPECT_FALSE(install::is_game_folder(tmp / "missing"));
}

// A retail install copied from Windows may spell its fixed names in any letter case; on a
// case-sensitive file system they are still found.
TEST(FolderTests, FixedNamesFoundInAnyLetterCase) {
    TempDir tmp;
    testsupport::make_retail_game_folder(tmp / "upper", "PAK");
    testsupport::make_retail_game_folder(tmp / "mixed", "Pak");
    write_file(tmp / "hv" / "Base.HVPAK", std::string_view("x"));
    write_file(tmp / "notpak" / "PAKS" / "x", std::string_view("x"));
    EXPECT_TRUE(install::is_game_folder(tmp / "upper"));
    EXPECT_TRUE(install::is_game_folder(tmp / "mixed"));
    EXPECT_TRUE(install::is_game_folder(tmp / "hv"));
    EXPECT_FALSE(install::is_game_folder(tmp / "notpak"));

    auto found = platform::find_entry(tmp / "upper", "pak", platform::EntryKind::Folder);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->filename(), "PAK");
    EXPECT_FALSE(platform::find_entry(tmp / "upper", "pak", platform::EntryKind::File));
}

TEST(FolderTests, PathKeyFoldsSpellings) {
    TempDir tmp;
    const fs::path a = tmp / "Games" / "Kestrivane";
    EXPECT_EQ(install::path_key(a), install::path_key(tmp / "games" / "KESTRIVANE"));
    EXPECT_EQ(install::path_key(a), install::path_key(a / "."));
    EXPECT_EQ(install::path_key(a), install::path_key(a / "x" / ".."));
    EXPECT_EQ(install::path_key(a), install::path_key(fs::path(a.string() + "/")));
    EXPECT_EQ(install::path_key(""), "");
    const std::string key = install::path_key(a);
    EXPECT_EQ(key.find('/'), std::string::npos);
    EXPECT_NE(key.find("\\games\\kestrivane"), std::string::npos);

    // A relative path is taken against the current folder.
    EXPECT_EQ(install::path_key("rel"), install::path_key(fs::current_path() / "rel"));
    // Invalid UTF-8 in a name is replaced, not dropped.
    EXPECT_NE(install::path_key(tmp / "bad\xff").find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(FolderTests, ExeDirAndSiblingName) {
    auto dir = install::exe_dir();
    ASSERT_TRUE(dir);
    EXPECT_TRUE(fs::is_directory(*dir));
#ifdef _WIN32
    EXPECT_EQ(install::exe_file_name("halvendor-setup"), "halvendor-setup.exe");
#else
    EXPECT_EQ(install::exe_file_name("halvendor-setup"), "halvendor-setup");
#endif
}

std::vector<std::uint8_t> utf16_value(std::u16string_view text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST(Registry, DecodesValues) {
    EXPECT_EQ(registry::decode_value(utf16_value(u"C:\\Games\\Kestrivane")), "C:\\Games\\Kestrivane");
    EXPECT_EQ(registry::decode_value(utf16_value(u"  x ")), "  x ");  // kept untrimmed
    EXPECT_FALSE(registry::decode_value(utf16_value(u" \t ")));
    EXPECT_FALSE(registry::decode_value(utf16_value(u"")));
    EXPECT_FALSE(registry::decode_value({}));
    EXPECT_FALSE(registry::decode_value(std::vector<std::uint8_t>{0x41}));
    // An unpaired surrogate becomes U+FFFD; a pair decodes to one character.
    EXPECT_EQ(registry::decode_value(utf16_value(u"a\xD800"
                                                 u"b")),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(registry::decode_value(utf16_value(u"\xD83D\xDE00")), "\xF0\x9F\x98\x80");
}

TEST(Registry, NoRegistryAnswersNothing) {
#ifndef _WIN32
    const registry::Pair pairs[] = {{"Software\\Valve\\Steam", "SteamPath"}};
    EXPECT_TRUE(registry::read_values(pairs).empty());
#endif
}

}  // namespace
}  // namespace ks
