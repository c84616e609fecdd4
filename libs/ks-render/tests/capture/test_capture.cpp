#include <gtest/gtest.h>

#include <cmath>

#include "ks/render/capture/capture.hpp"
#include "ks/render/capture/snapshot.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::render {
namespace {

namespace ts = ks::testsupport;

CaptureMetadata sample() {
    CaptureMetadata m;
    m.tick = 120;
    m.sim_hash = "00ff00ff00ff00ff";
    m.build = "halvendor-0.1.0";
    m.resolution = {640, 360};
    m.camera = CameraSpec{"capture", {1.0f, 2.5f, -3.0f}, {0, 0, 0}, {0, 1, 0}, NAN, 0.1f, 1e20f};
    m.stats.nodes = 3;
    m.stats.unskinned_reasons = {"the \"wolf\" has no skin\n"};
    m.backend = "Vulkan";
    m.adapter = "llvmpipe (Vulkan)";
    m.image = "out/frame.png";
    m.frame_bytes = 640ull * 360 * 4;
    return m;
}

TEST(CaptureSidecar, EqualsGoldenFile) {
    const auto golden =
        ts::to_string(ts::read_file(std::string(KS_RENDER_TEST_DATA) + "/capture/sidecar.json"));
    EXPECT_EQ(capture::sidecar_text(sample()), golden);
}

TEST(CaptureSidecar, FloatsAndKeys) {
    struct Row {
        float value;
        const char* text;
    };
    const Row rows[] = {{1.0f, "1.0"},   {0.1f, "0.1"},      {1e20f, "1e20"},    {1e-6f, "1e-6"},
                        {-2.5f, "-2.5"}, {INFINITY, "null"}, {1e-5f, "0.00001"}, {123456.0f, "123456.0"}};
    for (const auto& r : rows) EXPECT_EQ(json_f32(r.value), r.text) << r.value;
    EXPECT_EQ(json_string("a\x01\t\\"), "\"a\\u0001\\t\\\\\"");
    EXPECT_EQ(CaptureMetadata::key_index("tick"), 1);
    EXPECT_EQ(CaptureMetadata::key_index("frame_bytes"), 11);
    EXPECT_EQ(CaptureMetadata::key_index("Tick"), 12);
}

TEST(CaptureSidecar, NestsAtTheWritersDepth) {
    std::string out;
    JsonWriter w(out);
    w.begin_object();
    w.key("metadata");
    CaptureMetadata m;
    m.camera.name = "n";
    m.serialize(w);
    w.end_object();
    EXPECT_NE(
        out.find("\n  \"metadata\": {\n    \"schema\": \"halvendor.render.capture.v1\",\n    \"tick\": 0,"),
        std::string::npos);
    EXPECT_NE(out.find("\n    \"notes\": [],\n"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 6), "\n  }\n}");
}

TEST(CaptureSidecar, WrittenThroughATemporaryFile) {
    ts::TempDir dir;
    const auto path = dir / "frame.json";
    ASSERT_TRUE(capture::write_sidecar(path, sample()));
    EXPECT_EQ(ts::to_string(ts::read_file(path)), capture::sidecar_text(sample()));
    EXPECT_FALSE(std::filesystem::exists(dir / "frame.json.tmp"));
    auto missing = capture::write_sidecar(dir / "no" / "such" / "frame.json", sample());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

TEST(SnapshotThumbnail, BlocksAndChannelOrder) {
    // 4 x 2 RGBA picture to a 2 x 2 thumbnail: blocks of 2 x 1.
    const std::vector<std::uint8_t> rgba = {10, 20, 30, 255, 30, 40, 50, 255, 100, 0, 0, 0, 200, 0, 1, 0,
                                            0,  0,  0,  0,   2,  2,  2,  0,   7,   7, 7, 7, 9,   9, 9, 9};
    EXPECT_EQ(snapshot::thumbnail(rgba, 4, 2, true, 2),
              (std::vector<std::uint8_t>{20, 30, 40, 150, 0, 0, 1, 1, 1, 8, 8, 8}));
    std::vector<std::uint8_t> bgra = rgba;
    for (std::size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    EXPECT_EQ(snapshot::thumbnail(bgra, 4, 2, false, 2), snapshot::thumbnail(rgba, 4, 2, true, 2));
    // Smaller than the thumbnail: source pixels repeat; a short input gives zeros.
    EXPECT_EQ(snapshot::thumbnail(std::vector<std::uint8_t>{5, 6, 7, 8}, 1, 1, true, 2),
              (std::vector<std::uint8_t>{5, 6, 7, 5, 6, 7, 5, 6, 7, 5, 6, 7}));
    EXPECT_EQ(snapshot::thumbnail(std::vector<std::uint8_t>{5, 6, 7}, 1, 1, true, 1),
              (std::vector<std::uint8_t>{0, 0, 0}));
}

}  // namespace
}  // namespace ks::render
