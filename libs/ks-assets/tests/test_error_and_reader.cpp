#include <gtest/gtest.h>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks {
namespace {

TEST(KsError, DisplaysKindAndParts) {
    EXPECT_EQ(KsError(ErrorKind::Limit).to_string(), "ks error [limit]");
    EXPECT_EQ(KsError(ErrorKind::Io).to_string(), "ks error [io]");
    auto e = KsError(ErrorKind::Unsupported).with("dds").with("the pixel format has no block decode");
    EXPECT_EQ(e.to_string(), "ks error [unsupported]: dds: the pixel format has no block decode");
    EXPECT_EQ(fmt::format("{}", e), e.to_string());

    auto io = KsError::from_io(ErrorKind::Io, "/x/y.bin", std::make_error_code(std::errc::no_such_file_or_directory));
    ASSERT_EQ(io.parts().size(), 2u);
    EXPECT_EQ(io.to_string().rfind("ks error [io]: /x/y.bin: ", 0), 0u);

    auto wrapped = KsError(ErrorKind::Parse, "inner").wrap(ErrorKind::Parse, "outer");
    EXPECT_EQ(wrapped.to_string(), "ks error [parse]: outer: ks error [parse]: inner");
}

TEST(KsError, KindNamesInOrder) {
    const char* names[] = {"io", "parse", "schema", "unsupported", "limit", "internal"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kind_name(static_cast<ErrorKind>(i)), names[i]);
}

TEST(ByteReader, ShortReadKeepsPosition) {
    std::uint8_t buf[10] = {};
    ByteReader r{Bytes(buf)};
    ASSERT_TRUE(r.seek(9));
    auto v = r.read_u16();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().to_string(), "ks error [parse]: read bytes at offset 0x9: need 2 bytes, 1 remaining");
    EXPECT_EQ(r.pos(), 9u);
    ASSERT_TRUE(r.read_u8());
    EXPECT_EQ(r.pos(), 10u);
    auto t = r.take(0);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->empty());
    EXPECT_EQ(r.read_u8().error().parts()[1], "need 1 bytes, 0 remaining");
}

TEST(ByteReader, LittleEndianValues) {
    std::uint8_t buf[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteReader r{Bytes(buf)};
    EXPECT_EQ(*r.read_u16(), 0x0201);
    EXPECT_EQ(*r.read_u32(), 0x06050403u);
    auto four = ByteReader{Bytes(buf)}.read_4();
    EXPECT_EQ((*four)[3], 0x04);
}

TEST(ByteReader, SeekAndSkipErrors) {
    std::uint8_t buf[50] = {};
    ByteReader r{Bytes(buf)};
    ASSERT_TRUE(r.seek(20));
    auto s = r.seek(100);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().parts(), (std::vector<std::string>{"read seek at offset 0x64", "need 100 bytes, 30 remaining"}));
    auto k = r.skip(31);
    EXPECT_EQ(k.error().parts(), (std::vector<std::string>{"read seek at offset 0x33", "need 51 bytes, 30 remaining"}));
    auto o = r.skip(UINT64_MAX);
    EXPECT_EQ(o.error().parts()[0], "read skip at offset 0x14");
    EXPECT_EQ(o.error().parts()[1], fmt::format("need {} bytes, 30 remaining", UINT64_MAX));
    ASSERT_TRUE(r.seek(50));
    EXPECT_EQ(r.read_u8().error().parts()[1], "need 1 bytes, 0 remaining");
    ASSERT_TRUE(r.seek(3));  // backwards is allowed
    EXPECT_EQ(r.pos(), 3u);
}

}  // namespace
}  // namespace ks
