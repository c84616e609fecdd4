#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ks/assets/archive/retail_pak.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/retail_pak.hpp"

namespace ks {
namespace {

using testsupport::ByteVec;
using testsupport::retail_pak_entry_at;
using testsupport::RetailPakFile;
using testsupport::RetailPakOptions;
using testsupport::RetailPakUnterminated;
using testsupport::to_bytes;
using testsupport::write_retail_pak;

void put_u32(ByteVec& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

const std::vector<RetailPakFile> kFiles = {
    {"data", "x.txt", to_bytes("hello")},
    {"", "root.bin", {0x00, 0x01, 0x02}},
    {"data\\ui", "Panel.DDS", to_bytes("DDS ")},
    {"data", "empty", {}},
};

TEST(RetailPak, ReadsWhatTheWriterWrote) {
    auto layout = testsupport::build_retail_pak(kFiles);
    auto pak = RetailPak::open(layout.bytes);
    ASSERT_TRUE(pak) << pak.error().to_string();
    EXPECT_EQ(pak->version, 4u);
    EXPECT_EQ(pak->names_offset, layout.names_offset);
    EXPECT_EQ(pak->data_offset, layout.data_offset);
    ASSERT_EQ(pak->entries.size(), kFiles.size());
    const char* paths[] = {"data\\x.txt", "root.bin", "data\\ui\\Panel.DDS", "data\\empty"};
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
        const auto& e = pak->entries[i];
        EXPECT_EQ(e.full_path(), paths[i]);
        EXPECT_EQ(e.name, kFiles[i].name);
        EXPECT_EQ(e.directory, kFiles[i].directory);
        EXPECT_EQ(e.name_hash, testsupport::retail_pak_name_hash(kFiles[i].name));
        EXPECT_EQ(e.size, kFiles[i].data.size());
        auto data = pak->entry_data(e);
        ASSERT_TRUE(data) << data.error().to_string();
        EXPECT_EQ(ByteVec(data->begin(), data->end()), kFiles[i].data);
    }
    // Names are kept as stored: reversed, without the terminator.
    EXPECT_EQ(pak->entries[0].name_bytes, to_bytes("txt.x"));
    EXPECT_EQ(pak->entries[0].directory_bytes, to_bytes("atad"));
    EXPECT_TRUE(pak->entries[1].directory_bytes.empty());
}

TEST(RetailPak, LeadingPartAloneParses) {
    auto layout = testsupport::build_retail_pak(kFiles);
    ByteVec head(layout.bytes.begin(),
                 layout.bytes.begin() + static_cast<std::ptrdiff_t>(layout.data_offset));
    auto pak = RetailPak::open(head);
    ASSERT_TRUE(pak);
    EXPECT_EQ(pak->data_offset, head.size());
    EXPECT_EQ(pak->entries.size(), kFiles.size());
    // The data are not there, so their ranges are refused.
    EXPECT_FALSE(pak->entry_data(pak->entries[0]));
}

TEST(RetailPak, EmptyPakAndByte27) {
    auto bytes = write_retail_pak({}, {.byte27 = 0x5A});
    ASSERT_EQ(bytes.size(), 92u);
    auto pak = RetailPak::open(bytes);
    ASSERT_TRUE(pak) << pak.error().to_string();
    EXPECT_TRUE(pak->entries.empty());
    EXPECT_EQ(pak->names_offset, 92u);
    EXPECT_EQ(pak->data_offset, 92u);
}

TEST(RetailPak, TopBytesOfTheNameWordsAreIgnored) {
    auto bytes = write_retail_pak(kFiles, {.directory_top_byte = 0xAB, .file_top_byte = 0xFF});
    auto pak = RetailPak::open(bytes);
    ASSERT_TRUE(pak) << pak.error().to_string();
    EXPECT_EQ(pak->entries[2].full_path(), "data\\ui\\Panel.DDS");
    EXPECT_EQ(pak->entries[2].directory_word >> 24, 0xABu);
}

TEST(RetailPak, HeaderAndEntryErrors) {
    struct Row {
        const char* what;
        ByteVec bytes;
        ErrorKind kind;
        std::vector<std::string> parts;
    };
    const std::vector<RetailPakFile> one = {{"data", "x.txt", to_bytes("abc")}};
    // Entry 0's name table words: directory "data" at 0, file record at 5 (file name at 7).
    auto with_word = [&](std::size_t field, std::uint32_t value) {
        auto b = write_retail_pak(one);
        put_u32(b, retail_pak_entry_at(0) + field, value);
        return b;
    };
    const std::string no_nul = "the name table runs off the end of the archive";
    const std::size_t names_at = 92 + 16;
    const std::size_t len = write_retail_pak(one).size();
    const Row rows[] = {
        {"91 bytes",
         write_retail_pak({}, {.truncate_to = 91}),
         ErrorKind::Parse,
         {"PAK header field 'header (0x5C bytes)' is out of range", "archive is 91 bytes"}},
        {"empty",
         {},
         ErrorKind::Parse,
         {"PAK header field 'header (0x5C bytes)' is out of range", "archive is 0 bytes"}},
        {"version 3 (before the signature)",
         write_retail_pak({}, {.version = 3, .bad_signature = true}),
         ErrorKind::Parse,
         {"unsupported PAK version 3 (expected 4)"}},
        {"signature",
         write_retail_pak({}, {.bad_signature = true}),
         ErrorKind::Parse,
         {"bad container signature (expected 'MASSIVE PAKFILE V 4.0\\r\\n')"}},
        {"entry table past the end",
         [] {
             auto b = write_retail_pak({}, {.entry_count = 10});
             b.resize(200);
             return b;
         }(),
         ErrorKind::Parse,
         {"entry table overruns file: 10 entries need 252 bytes", "file is 200 bytes"}},
        {"entry count near 2^32",
         write_retail_pak({}, {.entry_count = 0xFFFFFFFF}),
         ErrorKind::Parse,
         {"entry table overruns file: 4294967295 entries need 68719476812 bytes", "file is 92 bytes"}},
        {"directory unterminated",
         write_retail_pak(one, {.unterminated = RetailPakUnterminated::Directory}),
         ErrorKind::Parse,
         {fmt::format("entry 0: directory name-table run at 0x{:x} has no NUL terminator", names_at + 8),
          no_nul}},
        {"directory outside",
         with_word(12, 0x00FFFFFF),
         ErrorKind::Parse,
         {fmt::format("entry 0: directory name-table run at 0x{:x} has no NUL terminator",
                      names_at + 0xFFFFFF),
          no_nul}},
        {"name hash outside",
         with_word(8, static_cast<std::uint32_t>(len - names_at - 1)),
         ErrorKind::Parse,
         {"entry 0 field 'name hash' out of range"}},
        {"file name starts at the end",
         with_word(8, static_cast<std::uint32_t>(len - names_at - 2)),
         ErrorKind::Parse,
         {fmt::format("entry 0: file name-table run at 0x{:x} has no NUL terminator", len), no_nul}},
        {"file name unterminated",
         write_retail_pak(one, {.unterminated = RetailPakUnterminated::File}),
         ErrorKind::Parse,
         {fmt::format("entry 0: file name-table run at 0x{:x} has no NUL terminator", names_at + 5 + 2),
          no_nul}},
    };
    for (const auto& r : rows) {
        auto pak = RetailPak::open(r.bytes);
        ASSERT_FALSE(pak) << r.what;
        EXPECT_EQ(pak.error().kind(), r.kind) << r.what;
        EXPECT_EQ(pak.error().parts(), r.parts) << r.what;
    }
}

TEST(RetailPak, ErrorNamesTheFailingEntry) {
    const std::vector<RetailPakFile> files = {{"a", "1", {}}, {"b", "2", {}}, {"c", "3", {}}};
    auto bytes = write_retail_pak(files, {.unterminated = RetailPakUnterminated::File});
    auto pak = RetailPak::open(bytes);
    ASSERT_FALSE(pak);
    EXPECT_EQ(pak.error().parts()[0].substr(0, 14), "entry 2: file ");
}

// Hundreds of entries sharing one long name: each keeps a copy, so the total is held to a
// ceiling instead of growing to entries x name length.
TEST(RetailPak, SharedLongNamesHitTheNameCeiling) {
    const std::uint32_t count = 100;
    auto bytes = write_retail_pak({}, {.entry_count = count});
    testsupport::ByteWriter w;
    for (std::uint32_t i = 0; i < count; ++i) w.u32(0).u32(0).u32(1).u32(0);  // record at 1, directory at 0
    w.u8(0).u16be(0).bytes(ByteVec(1u << 20, 'a')).u8(0);
    bytes.insert(bytes.end(), w.vec().begin(), w.vec().end());
    auto pak = RetailPak::open(bytes);
    ASSERT_FALSE(pak);
    EXPECT_EQ(pak.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(pak.error().parts(),
              std::vector<std::string>{"entry 64: the names of the entries exceed 67108864 bytes"});
}

TEST(RetailPak, EntryDataRanges) {
    auto bytes = write_retail_pak(kFiles);
    auto pak = RetailPak::open(bytes);
    ASSERT_TRUE(pak);
    const std::uint64_t d = pak->data_offset;

    RetailPakEntry e = pak->entries[0];
    e.offset = static_cast<std::uint32_t>(bytes.size() - d);  // ends exactly at the end
    e.size = 0;
    EXPECT_TRUE(pak->entry_data(e));

    e.size = 1;
    auto past = pak->entry_data(e);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().kind(), ErrorKind::Parse);
    EXPECT_EQ(
        past.error().parts(),
        (std::vector<std::string>{fmt::format("entry 'data\\x.txt' data span 0x{:x}..0x{:x} is out of range",
                                              bytes.size(), bytes.size() + 1),
                                  fmt::format("archive is {} bytes", bytes.size())}));

    e.offset = 0xFFFFFFFF;
    e.size = 0xFFFFFFFF;
    EXPECT_EQ(pak->entry_data(e).error().parts()[0].find("entry 'data\\x.txt' data span 0x"), 0u);

    RetailPak huge = *pak;
    huge.data_offset = UINT64_MAX - 2;
    e.offset = 5;
    auto start = huge.entry_data(e);
    EXPECT_EQ(start.error().kind(), ErrorKind::Internal);
    EXPECT_EQ(start.error().parts(), std::vector<std::string>{"data offset overflow"});
    e.offset = 1;
    auto extent = huge.entry_data(e);
    EXPECT_EQ(extent.error().kind(), ErrorKind::Internal);
    EXPECT_EQ(extent.error().parts(), std::vector<std::string>{"data extent overflow"});
}

TEST(RetailPak, DecodeName) {
    struct Row {
        ByteVec stored;
        std::string want;
    };
    const Row rows[] = {
        {{0x61, 0x62, 0x63}, "cba"},
        {{}, ""},
        {{0xE9, 0x80}, "\xE2\x82\xAC\xC3\xA9"},                      // windows-1252, whatever the language
        {{0xA9, 0xC3, 0x62, 0xBF, 0xBB, 0xEF}, "b\xC3\xA9"},         // UTF-8 mark, reversed
        {{0xC3, 0xBF, 0xBB, 0xEF}, "\xEF\xBF\xBD"},                  // malformed UTF-8
        {{0x01, 0x41, 0x01, 0x42, 0xFE, 0xFF}, "\xC5\x82\xC5\x81"},  // UTF-16LE 42 01 41 01
        {{0x41, 0x01, 0x42, 0x01, 0xFF, 0xFE}, "\xC5\x82\xC5\x81"},  // UTF-16BE 01 42 01 41
        {{0x41, 0x01, 0x42, 0xFE, 0xFF}, "\xC5\x82\xEF\xBF\xBD"},    // odd byte left over
        {{0x81, 0x9D}, "\xC2\x9D\xC2\x81"},                          // the WHATWG C1 mappings
    };
    for (const auto& r : rows) EXPECT_EQ(RetailPak::decode_name(r.stored), r.want);
}

TEST(RetailPak, Utf8MarkedNamesFromTheWriter) {
    auto bytes = write_retail_pak({{"d\xC3\xA9j\xC3\xA0", "na\xC3\xAFve.txt", to_bytes("1")}},
                                  {.utf8_bom_names = true});
    auto pak = RetailPak::open(bytes);
    ASSERT_TRUE(pak);
    EXPECT_EQ(pak->entries[0].full_path(), "d\xC3\xA9j\xC3\xA0\\na\xC3\xAFve.txt");
}

TEST(RetailPak, FileNumber) {
    struct Row {
        const char* path;
        std::optional<std::uint32_t> want;
    };
    const Row rows[] = {
        {"ks2.pak", 2},
        {"pak/KS10.pak", 10},
        {"ks+3.pak", 3},
        {"ks.pak", std::nullopt},
        {"ks-1.pak", std::nullopt},
        {"ks+.pak", std::nullopt},
        {"ks1a.pak", std::nullopt},
        {"patch.pak", std::nullopt},
        {"ks4294967295.pak", 4294967295u},
        {"ks4294967296.pak", std::nullopt},
        {"ks007", 7},
        {"ks2.tar.pak", std::nullopt},
        {"ks\xFF"
         "1.pak",
         std::nullopt},
        {"Ks05.PAK", 5},
    };
    for (const auto& r : rows) EXPECT_EQ(RetailPak::file_number(r.path), r.want) << r.path;
}

TEST(RetailPak, SortFiles) {
    std::vector<std::filesystem::path> paths = {"ks2.pak",   "KS10.pak", "ks+3.pak",
                                                "patch.pak", "ks.pak",   "ks-1.pak"};
    RetailPak::sort_files(paths);
    EXPECT_EQ(paths, (std::vector<std::filesystem::path>{"ks2.pak", "ks+3.pak", "KS10.pak", "ks-1.pak",
                                                         "ks.pak", "patch.pak"}));
    // Equal numbers fall back to the path, component by component.
    std::vector<std::filesystem::path> same = {"b/ks01.pak", "a/ks1.pak", "a/ks+1.pak", "a/zz.pak",
                                               "a/b/c.pak"};
    RetailPak::sort_files(same);
    EXPECT_EQ(same, (std::vector<std::filesystem::path>{"a/ks+1.pak", "a/ks1.pak", "b/ks01.pak", "a/b/c.pak",
                                                        "a/zz.pak"}));
}

}  // namespace
}  // namespace ks
