#include <gtest/gtest.h>

#include "ks/audio/decode/mpeg.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::audio::mp3 {
namespace {

ByteBuf header_bytes(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3 = 0x64) {
    return {0xFF, b1, b2, b3};
}

TEST(MpegFrameHeader, FieldsAndFrameLengths) {
    struct Row {
        const char* name;
        ByteBuf bytes;
        MpegFrameHeader want;
        std::uint32_t length;
    };
    const Row rows[] = {
        {"MPEG-1 Layer III 128 kbit/s 44100 Hz",
         header_bytes(0xFB, 0x90),
         {128, 44100, 1152, 1, 2, 2, false, 0},
         417},
        {"the same with padding", header_bytes(0xFB, 0x92), {128, 44100, 1152, 1, 2, 2, false, 1}, 418},
        {"MPEG-2 Layer III 64 kbit/s 22050 Hz",
         header_bytes(0xF3, 0x80),
         {64, 22050, 576, 1, 1, 2, false, 0},
         208},
        {"MPEG-1 Layer I 32 kbit/s 44100 Hz",
         header_bytes(0xFF, 0x10),
         {32, 44100, 384, 1, 2, 0, false, 0},
         32},
        {"the same with padding", header_bytes(0xFF, 0x12), {32, 44100, 384, 1, 2, 0, false, 1}, 36},
        {"MPEG-1 Layer II 384 kbit/s 48000 Hz",
         header_bytes(0xFD, 0xE4),
         {384, 48000, 1152, 1, 2, 1, false, 0},
         1152},
        {"MPEG 2.5 Layer III 8 kbit/s 8000 Hz, CRC",
         header_bytes(0xE2, 0x18, 0xC0),
         {8, 8000, 576, 3, 0, 2, true, 0},
         72},
    };
    for (const auto& r : rows) {
        auto h = parse_frame_header(r.bytes, 0);
        ASSERT_TRUE(h) << r.name;
        EXPECT_EQ(*h, r.want) << r.name;
        EXPECT_EQ(frame_length(*h), r.length) << r.name;
    }
}

TEST(MpegFrameHeader, InvalidFieldsAndShortSlicesAreNoHeader) {
    const ByteBuf rows[] = {
        header_bytes(0xFB, 0x00),  // free-format bitrate index 0
        header_bytes(0xFB, 0xF0),  // bitrate index 15
        header_bytes(0xFB, 0x9C),  // sample-rate index 3
        header_bytes(0xEB, 0x90),  // version bits 01
        header_bytes(0xF9, 0x90),  // layer bits 00
        {0xFF, 0xFB, 0x90},        // a header in the last three bytes
        {0xFE, 0xFB, 0x90, 0x64},
    };
    for (const auto& r : rows) EXPECT_FALSE(parse_frame_header(r, 0));
    EXPECT_FALSE(parse_frame_header(header_bytes(0xFB, 0x90), 4));
}

// Frames of 417 bytes each: a header, then zeros.
ByteBuf frames(int count) {
    ByteBuf out;
    for (int i = 0; i < count; ++i) {
        ByteBuf f(417, 0);
        f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x90, f[3] = 0x64;
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

TEST(MpegFrameSearch, NeedsASecondHeaderOneFrameLater) {
    EXPECT_EQ(find_confirmed_frame(frames(1), 0), (FrameSearch{false, 417}));
    EXPECT_EQ(find_confirmed_frame(frames(2), 0), (FrameSearch{true, 0}));
    EXPECT_EQ(find_confirmed_frame(frames(2), 1000), (FrameSearch{false, 1000}));

    // A lone header first, then junk, then two frames: the search moves on byte by byte.
    ByteBuf data = {0xFF, 0xFB, 0x90, 0x64, 1, 2, 3};
    const auto two = frames(2);
    data.insert(data.end(), two.begin(), two.end());
    EXPECT_EQ(first_frame(data), (FrameSearch{true, 7}));
}

TEST(MpegFrameSearch, LeadingId3v2Tag) {
    namespace ts = ks::testsupport;
    // A tag of 20 bytes followed by two frames: the search starts after the tag.
    ByteBuf tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    const auto two = frames(2);
    tagged.insert(tagged.end(), two.begin(), two.end());
    EXPECT_EQ(first_frame(tagged), (FrameSearch{true, 30}));

    // A tag whose size runs past the end: the search starts at byte 10; nothing there, and the
    // second search from byte 0 finds nothing either.
    ByteBuf past = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 0xFF, 0xFB};
    EXPECT_EQ(first_frame(past), (FrameSearch{false, past.size()}));
    EXPECT_TRUE(has_id3v2_header(past));

    ByteBuf bad_revision = {'I', 'D', '3', 3, 0xFF, 0, 0, 0, 0, 0};
    EXPECT_FALSE(has_id3v2_header(bad_revision));
}

TEST(MpegFrameSearch, Synchsafe) {
    EXPECT_EQ(synchsafe(ByteBuf{0x01, 0x02, 0x03, 0x04}), (1u << 21) + (2u << 14) + (3u << 7) + 4u);
    EXPECT_EQ(synchsafe(ByteBuf{0x7F, 0x7F, 0x7F, 0x7F}), (1u << 28) - 1);
    EXPECT_FALSE(synchsafe(ByteBuf{0x00, 0x80, 0x00, 0x00}));
    EXPECT_FALSE(synchsafe(ByteBuf{0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace ks::audio::mp3
