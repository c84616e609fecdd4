#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

#include "ks/assets/archive/archive.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/hvpak.hpp"

namespace ks {
namespace {

namespace ts = ks::testsupport;
namespace fs = std::filesystem;
using ts::ByteVec;

std::string hex32(std::uint32_t v) {
    return fmt::format("0x{:08x}", v);
}

ByteVec random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    ByteVec out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng() % 7);  // compressible, not trivial
    return out;
}

Archive open_ok(const fs::path& path) {
    auto a = Archive::open(path);
    EXPECT_TRUE(a) << (a ? "" : a.error().into_ks_error().to_string());
    return std::move(*a);
}

std::string line_of(const ArchiveError& e) {
    return e.into_ks_error().to_string();
}

TEST(Archive, ValidArchivesReadBackByteExact) {
    ts::TempDir dir;
    ByteVec big = random_bytes(300'000, 1);
    std::vector<ts::HvpakEntry> entries = {
        ts::stored_entry("data/plain.txt", "stored bytes"),
        ts::HvpakEntry{"data/declared.bin", big, Compression::Zstd, true},
        ts::HvpakEntry{"data/undeclared.bin", big, Compression::Zstd, false},
        ts::stored_entry("empty/stored", ""),
        ts::zstd_entry("empty/zstd", "", true),
        ts::zstd_entry("empty/zstd-undeclared", "", false),
    };
    ts::write_hvpak_file(dir / "a.hvpak", entries);
    Archive a = open_ok(dir / "a.hvpak");
    ASSERT_EQ(a.entries().size(), entries.size());
    EXPECT_EQ(a.header().version, 1u);
    EXPECT_EQ(a.header().flags, 1u);
    EXPECT_EQ(a.header().index_offset, 80u);
    EXPECT_EQ(a.file_len(), fs::file_size(dir / "a.hvpak"));
    EXPECT_EQ(a.total_size(), 12u + 2 * big.size());
    for (std::size_t i = 1; i < a.entries().size(); ++i)
        EXPECT_LT(a.entries()[i - 1].name, a.entries()[i].name);
    for (const auto& e : entries) {
        auto got = a.read(e.name);
        ASSERT_TRUE(got) << e.name << ": " << line_of(got.error());
        EXPECT_EQ(*got, e.data) << e.name;
        const ArchiveEntry* entry = a.find(e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->compression, e.compression);
        EXPECT_EQ(entry->original_size, e.data.size());
    }
    EXPECT_LT(a.find("data/declared.bin")->stored_size, big.size());

    ts::write_hvpak_file(dir / "none.hvpak", {});
    Archive none = open_ok(dir / "none.hvpak");
    EXPECT_TRUE(none.entries().empty());
    EXPECT_EQ(none.header().index_length, 0u);
    EXPECT_EQ(none.total_size(), 0u);
    EXPECT_EQ(none.find("a"), nullptr);
    EXPECT_FALSE(none.contains("data/plain.txt"));
    EXPECT_EQ(line_of(none.read("x").error()), "ks error [io]: pack: no entry 'x'");
}

TEST(Archive, LookupNormalisesTheName) {
    ts::TempDir dir;
    ts::write_hvpak_file(dir / "a.hvpak", {ts::stored_entry("textures/units/orc.dds", "orc"),
                                           ts::stored_entry("straße/äöü.txt", "umlaut"),
                                           ts::stored_entry("textures/foo.dds", "foo")});
    Archive a = open_ok(dir / "a.hvpak");
    EXPECT_NE(a.find("Textures\\Units\\Orc.DDS"), nullptr);
    EXPECT_NE(a.find("./textures//units/orc.dds"), nullptr);
    EXPECT_EQ(a.find("STRASSE/äöü.txt"), nullptr);
    EXPECT_NE(a.find("Straße/ÄÖÜ.TXT"), nullptr);
    EXPECT_TRUE(a.contains("Textures\\Foo.DDS"));
    EXPECT_EQ(a.find("textures/units/../foo.dds"), nullptr);
    auto missing = a.read("../foo.dds");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ArchiveError::Kind::NoEntry);
    EXPECT_EQ(line_of(missing.error()), "ks error [io]: pack: no entry '../foo.dds'");
}

TEST(Archive, NormalizeNameExamples) {
    struct Row {
        const char* in;
        std::optional<std::string> out;
    };
    const Row rows[] = {
        {"Textures\\Units\\Orc.DDS", "textures/units/orc.dds"},
        {"./textures//units/orc.dds", "textures/units/orc.dds"},
        {"/a/./b/", "a/b"},
        {"a/../b", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {".", std::nullopt},
        {"\\.\\/", std::nullopt},
        {"...", "..."},
        {"A/.../B", "a/.../b"},
        {"ÄÖÜ/Straße.TXT", "äöü/straße.txt"},
        {"ẞ", "ß"},
        {"İ", "i\xcc\x87"},    // lowers to two code points
        {"ΟΔΟΣ", "οδος"},      // final sigma at the end of a word
        {"ΑΣ/Β", "ας/β"},      // ... and before a separator
        {"ΑΣ.DDS", "ασ.dds"},  // "." is skipped, a letter follows
        {"ΣΑ", "σα"},
        {"Σ", "σ"},
        {"КИРИЛЛИЦА", "кириллица"},
        {"ＡＢ", "ａｂ"},
        {"𐐀", "𐐨"},
        {"ǅ", "ǆ"},
        {"Ⅻ", "ⅻ"},
        {"A\xff"
         "B",
         "a\xff"
         "b"},  // bytes that are not UTF-8 are kept
    };
    for (const auto& row : rows) EXPECT_EQ(Archive::normalize_name(row.in), row.out) << row.in;
}

TEST(Archive, ReadPrefixIsAnUncheckedSniff) {
    ts::TempDir dir;
    ByteVec bytes =
        ts::write_hvpak({ts::stored_entry("s.bin", "0123456789"), ts::zstd_entry("z.bin", "zzzzzzzz")});
    bytes[ts::hvpak_payload_at(bytes, 0) + 9] ^= 1;  // the CRC no longer matches; a prefix does not care
    ts::write_file(dir / "a.hvpak", bytes);
    Archive a = open_ok(dir / "a.hvpak");
    EXPECT_EQ(a.read_prefix("s.bin", 4), ts::to_bytes("0123"));
    EXPECT_EQ(a.read_prefix("S.BIN", 1000), ts::to_bytes("012345678"
                                                         "8"));
    EXPECT_EQ(a.read_prefix("s.bin", 0), ByteVec{});
    EXPECT_EQ(a.read_prefix("z.bin", 4), std::nullopt);
    EXPECT_EQ(a.read_prefix("missing", 4), std::nullopt);
    EXPECT_FALSE(a.read("s.bin"));
    // The archive keeps its file open: removing it on disk changes nothing for the reader.
    fs::remove(dir / "a.hvpak");
    EXPECT_EQ(a.read_prefix("s.bin", 4), ts::to_bytes("0123"));
}

TEST(Archive, StreamingDeliversAndVerifies) {
    ts::TempDir dir;
    ByteVec data = random_bytes(10'000, 2);
    ByteVec good = ts::write_hvpak({ts::HvpakEntry{"e.bin", data}, ts::zstd_entry("z.bin", "zz")});
    ts::write_file(dir / "good.hvpak", good);
    Archive a = open_ok(dir / "good.hvpak");

    auto r = a.open_entry("E.BIN");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->length(), data.size());
    ByteVec got;
    std::uint8_t buf[777];
    for (;;) {
        auto n = r->read(buf);
        ASSERT_TRUE(n) << n.error().to_string();
        if (*n == 0) break;
        got.insert(got.end(), buf, buf + *n);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(r->position(), data.size());
    EXPECT_EQ(*r->read(buf), 0u);
    EXPECT_EQ(*r->read(std::span<std::uint8_t>()), 0u);
    auto all = r->read_all();
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, data);

    auto z = a.open_entry("z.bin");
    ASSERT_FALSE(z);
    EXPECT_EQ(
        line_of(z.error()),
        "ks error [parse]: pack: malformed: 'z.bin' is compressed; a seekable read needs a stored entry");
    EXPECT_EQ(line_of(a.open_entry("nothing/here").error()), "ks error [io]: pack: no entry 'nothing/here'");

    // One flipped payload bit: the whole read, read_all and a streamed read all notice it.
    ByteVec bad = good;
    bad[ts::hvpak_payload_at(bad, 0) + 5000] ^= 0x10;
    ByteVec changed = data;
    changed[5000] ^= 0x10;
    ts::write_file(dir / "bad.hvpak", bad);
    Archive b = open_ok(dir / "bad.hvpak");
    const std::string corrupt =
        fmt::format("entry 'e.bin': hash {}, stored {}", hex32(crc32(changed)), hex32(crc32(data)));
    EXPECT_EQ(line_of(b.read("e.bin").error()), "ks error [parse]: pack: corrupt: " + corrupt);
    auto rb = b.open_entry("e.bin");
    ASSERT_TRUE(rb);
    EXPECT_EQ(line_of(rb->read_all().error()), "ks error [parse]: pack: corrupt: " + corrupt);
    auto rs = b.open_entry("e.bin");
    std::size_t delivered = 0;
    Result<std::size_t> n = 0;
    while ((n = rs->read(buf)) && *n > 0) delivered += *n;
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().to_string(), "ks error [parse]: pack: corrupt: " + corrupt);
    EXPECT_EQ(delivered + (data.size() % sizeof buf), data.size());  // the last chunk failed
}

TEST(Archive, StreamReportsAFileThatEndsInsideTheEntry) {
    ts::TempDir dir;
    ByteVec bytes = ts::write_hvpak({ts::HvpakEntry{"e.bin", random_bytes(1000, 3)}});
    ts::write_file(dir / "a.hvpak", bytes);
    Archive a = open_ok(dir / "a.hvpak");
    auto r = a.open_entry("e.bin");
    ASSERT_TRUE(r);
    fs::resize_file(dir / "a.hvpak", ts::hvpak_payload_at(bytes, 0) + 100);
    std::uint8_t buf[64];
    Result<std::size_t> n = 0;
    while ((n = r->read(buf)) && *n > 0) {
    }
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().to_string(),
              "ks error [io]: pack: entry 'e.bin': unexpected end of file at 100 of 1000");
    EXPECT_EQ(line_of(r->read_all().error()),
              "ks error [parse]: pack: corrupt: stored entry: unexpected end of file");
    EXPECT_EQ(line_of(a.read("e.bin").error()),
              "ks error [parse]: pack: corrupt: entry 'e.bin': unexpected end of file");
}

// Every check of opening an archive, one row each: a patch of a valid archive and the display line.
TEST(Archive, CorruptVariantsGiveExactErrors) {
    // Layout of the base archive: index 80..192, name pool 192..209 ("alpha.txt" "beta.txt"),
    // payloads 209..214 ("hello") and 214..220 ("world!").
    const ByteVec base =
        ts::write_hvpak({ts::stored_entry("alpha.txt", "hello"), ts::stored_entry("beta.txt", "world!")});
    ASSERT_EQ(base.size(), 220u);
    namespace H = ts::hvpak_header;
    namespace R = ts::hvpak_record;
    const std::size_t rec0 = ts::hvpak_record_at(0), rec1 = ts::hvpak_record_at(1);
    auto header_crc_of = [](const ByteVec& b) { return hex32(crc32(Bytes(b.data(), 72))); };
    const std::string stored_crc = hex32(le32(base.data() + H::kCrc));

    struct Row {
        const char* what;
        std::function<void(ByteVec&)> patch;
        bool reseal;
        std::string line;  // empty: computed by `expect`
        std::function<std::string(const ByteVec&)> expect = nullptr;
    };
    const std::string P = "ks error [parse]: pack: malformed: ";
    const std::vector<Row> rows = {
        {"79 bytes", [](ByteVec& b) { b.resize(79); }, false, P + "index at 0: unexpected end of file"},
        {"magic", [](ByteVec& b) { b[0] = 'X'; }, false,
         "ks error [schema]: pack: not an Halvendor archive: wrong magic"},
        {"magic tail", [](ByteVec& b) { b[7] = 2; }, false,
         "ks error [schema]: pack: not an Halvendor archive: wrong magic"},
        {"version resealed", [](ByteVec& b) { ts::put_u32(b, H::kVersion, 2); }, true,
         "ks error [schema]: pack: not an Halvendor archive: format version 2, this build reads 1"},
        {"version, crc stale", [](ByteVec& b) { ts::put_u32(b, H::kVersion, 2); }, false,
         "ks error [schema]: pack: not an Halvendor archive: format version 2, this build reads 1"},
        {"flags, crc stale", [](ByteVec& b) { ts::put_u32(b, H::kFlags, 7); }, false, "",
         [&](const ByteVec& b) {
             return "ks error [parse]: pack: corrupt: header hash " + header_crc_of(b) + ", stored " +
                    stored_crc;
         }},
        {"reserved, crc stale", [](ByteVec& b) { b[H::kReserved + 3] = 1; }, false, "",
         [&](const ByteVec& b) {
             return "ks error [parse]: pack: corrupt: header hash " + header_crc_of(b) + ", stored " +
                    stored_crc;
         }},
        {"crc itself", [](ByteVec& b) { b[H::kCrc] ^= 0xFF; }, false, "",
         [&](const ByteVec& b) {
             return "ks error [parse]: pack: corrupt: header hash " + stored_crc + ", stored " +
                    hex32(le32(b.data() + H::kCrc));
         }},
        {"entry count", [](ByteVec& b) { ts::put_u64(b, H::kEntryCount, 4'000'001); }, true,
         "ks error [limit]: pack: limit: 4000001 entries, the ceiling is 4000000"},
        {"index length", [](ByteVec& b) { ts::put_u64(b, H::kIndexLength, 100); }, true,
         P + "index length 100 but 2 entries need 112"},
        {"index offset in header", [](ByteVec& b) { ts::put_u64(b, H::kIndexOffset, 24); }, true,
         P + "index at 24, inside the header"},
        {"index overflow", [](ByteVec& b) { ts::put_u64(b, H::kIndexOffset, UINT64_MAX - 10); }, true,
         P + "index overflows"},
        {"index past end", [](ByteVec& b) { ts::put_u64(b, H::kIndexOffset, 200); }, true,
         P + "index ends at 312, the file is 220 bytes"},
        {"pool overflow", [](ByteVec& b) { ts::put_u64(b, H::kNamePoolOffset, UINT64_MAX); }, true,
         P + "name pool overflows"},
        {"pool past end", [](ByteVec& b) { ts::put_u64(b, H::kNamePoolLength, 1000); }, true,
         P + "name pool ends at 1192, the file is 220 bytes"},
        {"payload in header", [](ByteVec& b) { ts::put_u64(b, H::kPayloadOffset, 79); }, true,
         P + "payload area at 79, the file is 220 bytes"},
        {"payload past end", [](ByteVec& b) { ts::put_u64(b, H::kPayloadOffset, 221); }, true,
         P + "payload area at 221, the file is 220 bytes"},
        {"compression", [&](ByteVec& b) { ts::put_u8(b, rec1 + R::kCompression, 2); }, false,
         P + "entry record at 56: compression 2 unknown"},
        {"name length 0", [&](ByteVec& b) { ts::put_u16(b, rec0 + R::kNameLength, 0); }, false,
         "ks error [parse]: pack: bad name: length 0"},
        {"name length 1025", [&](ByteVec& b) { ts::put_u16(b, rec0 + R::kNameLength, 1025); }, false,
         "ks error [parse]: pack: bad name: length 1025"},
        {"name past pool", [&](ByteVec& b) { ts::put_u32(b, rec0 + R::kNameOffset, 10); }, false,
         "ks error [parse]: pack: bad name: 10..19 is past the pool"},
        {"name not UTF-8", [](ByteVec& b) { b[192 + 2] = 0xFF; }, false,
         "ks error [parse]: pack: bad name: not UTF-8: invalid sequence of 1 bytes at offset 2"},
        {"name cut UTF-8", [](ByteVec& b) { b[192 + 8] = 0xE2; }, false,
         "ks error [parse]: pack: bad name: not UTF-8: incomplete sequence at offset 8"},
        {"name bad continuation", [](ByteVec& b) { b[192 + 1] = 0xE2, b[192 + 2] = 0x82; }, false,
         "ks error [parse]: pack: bad name: not UTF-8: invalid sequence of 2 bytes at offset 1"},
        {"duplicate",
         [&](ByteVec& b) {
             ts::put_u32(b, rec1 + R::kNameOffset, 0);
             ts::put_u16(b, rec1 + R::kNameLength, 9);
         },
         false, P + "the index is not sorted at 'alpha.txt'"},
        {"unsorted", [](ByteVec& b) { std::memcpy(b.data() + 192, "zzzzz", 5); }, false,
         P + "the index is not sorted at 'beta.txt'"},
        {"original size", [&](ByteVec& b) { ts::put_u64(b, rec0 + R::kOriginalSize, 1'073'741'825); }, false,
         "ks error [limit]: pack: limit: entry 'alpha.txt' is 1073741825 bytes, the ceiling is 1073741824"},
        {"payload overflow", [&](ByteVec& b) { ts::put_u64(b, rec0 + R::kPayloadOffset, UINT64_MAX - 2); },
         false, P + "entry 'alpha.txt' overflows"},
        {"payload past end", [&](ByteVec& b) { ts::put_u64(b, rec1 + R::kPayloadOffset, 215); }, false,
         P + "entry 'beta.txt' ends at 221, the file is 220 bytes"},
        {"stored size", [&](ByteVec& b) { ts::put_u64(b, rec0 + R::kOriginalSize, 6); }, false,
         P + "stored entry 'alpha.txt' is 5 bytes for 6 recorded"},
    };
    ts::TempDir dir;
    for (const auto& row : rows) {
        ByteVec bytes = base;
        row.patch(bytes);
        if (row.reseal) ts::hvpak_reseal(bytes);
        ts::write_file(dir / "x.hvpak", bytes);
        auto a = Archive::open(dir / "x.hvpak");
        ASSERT_FALSE(a) << row.what;
        EXPECT_EQ(line_of(a.error()), row.expect ? row.expect(bytes) : row.line) << row.what;
    }

    // Bytes 76..79 are never read.
    ByteVec padding = base;
    padding[H::kPadding] = 0xAA;
    ts::write_file(dir / "p.hvpak", padding);
    EXPECT_TRUE(Archive::open(dir / "p.hvpak"));

    // Written by the writer: a name of 1025 bytes, names out of order, duplicates.
    ts::write_file(dir / "long.hvpak", ts::write_hvpak({ts::stored_entry(std::string(1025, 'a'), "x")}));
    EXPECT_EQ(line_of(Archive::open(dir / "long.hvpak").error()),
              "ks error [parse]: pack: bad name: length 1025");
    ts::write_file(dir / "u.hvpak", ts::write_hvpak({ts::stored_entry("b", "1"), ts::stored_entry("a", "2")},
                                                    {.sort = false}));
    EXPECT_EQ(line_of(Archive::open(dir / "u.hvpak").error()), P + "the index is not sorted at 'a'");
    ts::write_file(dir / "d.hvpak",
                   ts::write_hvpak({ts::stored_entry("a", "1"), ts::stored_entry("a", "2")}));
    EXPECT_EQ(line_of(Archive::open(dir / "d.hvpak").error()), P + "the index is not sorted at 'a'");
    // A prefix sorts first.
    ts::write_file(
        dir / "pre.hvpak",
        ts::write_hvpak({ts::stored_entry("ab", "1"), ts::stored_entry("a", "2")}, {.sort = false}));
    EXPECT_EQ(line_of(Archive::open(dir / "pre.hvpak").error()), P + "the index is not sorted at 'a'");

    // Missing file, a folder.
    auto missing = Archive::open(dir / "missing.hvpak");
    EXPECT_EQ(line_of(missing.error()), "ks error [io]: pack: no entry '" + (dir / "missing.hvpak").string() +
                                            ": No such file or directory'");
    ASSERT_EQ(::mkfifo((dir / "pipe.hvpak").c_str(), 0600), 0);
    EXPECT_EQ(line_of(Archive::open(dir / "pipe.hvpak").error()),
              "ks error [io]: pack: no entry '" + (dir / "pipe.hvpak").string() + ": not a regular file'");
    fs::create_directory(dir / "folder.hvpak");
    EXPECT_EQ(line_of(Archive::open(dir / "folder.hvpak").error()),
              "ks error [io]: pack: no entry '" + (dir / "folder.hvpak").string() + ": Is a directory'");
}

TEST(Archive, HeaderParseOfShortBuffers) {
    ByteVec five = {'H', 'V', 'P', 'A', 'C'};
    EXPECT_EQ(Header::parse(five).error().to_string(), "not an Halvendor archive: shorter than its magic");
    ByteVec base = ts::write_hvpak({});
    struct Row {
        std::size_t len;
        const char* field;
    };
    for (Row row : {Row{8, "version"}, Row{15, "flags"}, Row{28, "index offset"}, Row{64, "reserved"},
                    Row{75, "header crc"}}) {
        ByteVec cut(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(row.len));
        EXPECT_EQ(Header::parse(cut).error().to_string(),
                  fmt::format("malformed: {} is past the end of the file", row.field));
    }
    EXPECT_TRUE(Header::parse(ByteVec(base.begin(), base.begin() + 76)));
}

TEST(Archive, ReadChecksGiveExactErrors) {
    ts::TempDir dir;
    ByteVec hundred(100, 'q');
    std::iota(hundred.begin(), hundred.end(), 0);
    struct Row {
        const char* what;
        ts::HvpakEntry entry;
        std::function<void(ByteVec&)> patch;
        std::string line;
    };
    const std::size_t rec = ts::hvpak_record_at(0);
    namespace R = ts::hvpak_record;
    const std::vector<Row> rows = {
        {"declared above recorded", ts::HvpakEntry{"z.bin", hundred, Compression::Zstd, true},
         [&](ByteVec& b) { ts::put_u64(b, rec + R::kOriginalSize, 50); },
         "ks error [parse]: pack: corrupt: entry 'z.bin': zstd: the stream declares 100 bytes, more than the "
         "50 recorded"},
        {"undeclared above recorded", ts::HvpakEntry{"z.bin", hundred, Compression::Zstd, false},
         [&](ByteVec& b) { ts::put_u64(b, rec + R::kOriginalSize, 50); },
         "ks error [parse]: pack: corrupt: entry 'z.bin': zstd: Destination buffer is too small"},
        {"undeclared below recorded", ts::HvpakEntry{"z.bin", hundred, Compression::Zstd, false},
         [&](ByteVec& b) { ts::put_u64(b, rec + R::kOriginalSize, 150); },
         "ks error [parse]: pack: corrupt: entry 'z.bin': 100 bytes read, 150 recorded"},
        {"declared below recorded", ts::HvpakEntry{"z.bin", hundred, Compression::Zstd, true},
         [&](ByteVec& b) { ts::put_u64(b, rec + R::kOriginalSize, 150); },
         "ks error [parse]: pack: corrupt: entry 'z.bin': 100 bytes read, 150 recorded"},
        {"not a zstd stream", ts::HvpakEntry{"z.bin", hundred, Compression::Zstd, true},
         [&](ByteVec& b) { b[ts::hvpak_payload_at(b, 0)] ^= 0xFF; },
         "ks error [parse]: pack: corrupt: entry 'z.bin': zstd: Unknown frame descriptor"},
        {"zstd crc", ts::HvpakEntry{"z.bin", hundred, Compression::Zstd, true},
         [&](ByteVec& b) { ts::put_u32(b, rec + R::kCrc, 0x12345678); },
         fmt::format("ks error [parse]: pack: corrupt: entry 'z.bin': hash {}, stored 0x12345678",
                     hex32(crc32(hundred)))},
    };
    for (const auto& row : rows) {
        ByteVec bytes = ts::write_hvpak({row.entry});
        row.patch(bytes);
        ts::write_file(dir / "r.hvpak", bytes);
        auto a = Archive::open(dir / "r.hvpak");
        ASSERT_TRUE(a) << row.what << ": " << line_of(a.error());
        auto got = a->read("z.bin");
        ASSERT_FALSE(got) << row.what;
        EXPECT_EQ(line_of(got.error()), row.line) << row.what;
    }

    // The file changes after opening. Gone from the folder (as a mod manager or an update may
    // do while the game runs), it is still read through the archive's open file, by copies of
    // the archive too; shrunk, the reads report the early end.
    ts::write_hvpak_file(dir / "s.hvpak", {ts::stored_entry("a.txt", "hello there")});
    Archive a = open_ok(dir / "s.hvpak");
    Archive copy = a;
    fs::remove(dir / "s.hvpak");
    for (const Archive* x : {&a, &copy}) {
        auto kept = x->read("a.txt");
        ASSERT_TRUE(kept) << line_of(kept.error());
        EXPECT_EQ(*kept, ts::to_bytes("hello there"));
        auto stream = x->open_entry("a.txt");
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->read_all(), ts::to_bytes("hello there"));
    }
    ts::write_hvpak_file(dir / "t.hvpak", {ts::stored_entry("a.txt", "hello there")});
    Archive shrunk = open_ok(dir / "t.hvpak");
    fs::resize_file(dir / "t.hvpak", shrunk.entries()[0].payload_offset + 2);
    EXPECT_EQ(line_of(shrunk.read("a.txt").error()),
              "ks error [parse]: pack: corrupt: entry 'a.txt': unexpected end of file");

    // An entry value that claims more than the ceiling is refused before any allocation.
    ArchiveEntry huge{"huge", Compression::Stored, kArchiveMaxEntryBytes + 1, kArchiveMaxEntryBytes + 1, 0,
                      80};
    EXPECT_EQ(
        line_of(a.read_entry(huge).error()),
        "ks error [limit]: pack: limit: entry 'huge' stores 1073741825 bytes, the ceiling is 1073741824");
}

TEST(Archive, ErrorDisplayAndKinds) {
    using K = ArchiveError::Kind;
    struct Row {
        K kind;
        const char* line;
    };
    const Row rows[] = {
        {K::NotArchive, "ks error [schema]: pack: not an Halvendor archive: t"},
        {K::Malformed, "ks error [parse]: pack: malformed: t"},
        {K::Corrupt, "ks error [parse]: pack: corrupt: t"},
        {K::BadName, "ks error [parse]: pack: bad name: t"},
        {K::NoEntry, "ks error [io]: pack: no entry 't'"},
        {K::Limit, "ks error [limit]: pack: limit: t"},
        {K::Io, "ks error [io]: pack: io: t"},
    };
    for (const auto& row : rows) {
        KsError e = ArchiveError(row.kind, "t").into_ks_error();
        EXPECT_EQ(e.parts().size(), 1u);
        EXPECT_EQ(e.to_string(), row.line);
    }
}

TEST(Archive, DebugForm) {
    ts::TempDir dir;
    ts::write_hvpak_file(dir / "a.hvpak", {ts::stored_entry("a\"b", "x")});
    Archive a = open_ok(dir / "a.hvpak");
    std::string out;
    a.fmt(out);
    const auto& h = a.header();
    EXPECT_EQ(out,
              fmt::format(
                  "Archive {{ source: File(\"{}\"), header: Header {{ version: 1, flags: 1, entry_count: 1, "
                  "index_offset: 80, index_length: 56, payload_offset: 139, name_pool_offset: 136, "
                  "name_pool_length: 3, reserved: 0, crc32: {} }}, entries: [ArchiveEntry {{ name: "
                  "\"a\\\"b\", compression: Stored, stored_size: 1, original_size: 1, crc32: {}, "
                  "payload_offset: 139 }}], file_len: 140 }}",
                  (dir / "a.hvpak").string(), h.crc32, crc32(ts::to_bytes("x"))));
}

TEST(ArchiveConcurrent, EightThreadsReadOneArchive) {
    ts::TempDir dir;
    std::vector<ts::HvpakEntry> entries;
    for (int i = 0; i < 40; ++i) {
        ByteVec data = random_bytes(2000 + 97 * i, 100 + i);
        entries.push_back(ts::HvpakEntry{fmt::format("e/{:02}.bin", i), data,
                                         i % 2 ? Compression::Zstd : Compression::Stored, i % 3 != 0});
    }
    ts::write_hvpak_file(dir / "c.hvpak", entries);
    const Archive a = open_ok(dir / "c.hvpak");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (std::size_t k = 0; k < entries.size(); ++k) {
                    const auto& e = entries[(k + static_cast<std::size_t>(t) * 5) % entries.size()];
                    auto got = a.read(e.name);
                    if (!got || *got != e.data) ++failures;
                    if (e.compression == Compression::Stored) {
                        auto prefix = a.read_prefix(e.name, 16);
                        if (!prefix || !std::equal(prefix->begin(), prefix->end(), e.data.begin()))
                            ++failures;
                        auto r = a.open_entry(e.name);
                        if (!r || !r->read_all()) ++failures;
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ks
