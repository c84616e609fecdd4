// The presentation's rules that need no window: the surface format for the HDR setting and its
// report line, configured sides, node values, the view switch and the frame camera.
#include <gtest/gtest.h>

#include "ks/assets/install/switches.hpp"
#include "ks/render/switches/runner.hpp"
#include "ks/render/wind/present.hpp"

namespace ks::render::wind {
namespace {

using gpu::ColourSpace;

gpu::SurfaceCapabilities xvfb_like() {
    return {{{"bgra8unorm-srgb", gpu::TextureFormat::Bgra8UnormSrgb, {ColourSpace::Srgb}},
             {"bgra8unorm", gpu::TextureFormat::Bgra8Unorm, {ColourSpace::Srgb}}},
            {gpu::PresentMode::Fifo},
            {gpu::AlphaMode::Opaque},
            true};
}

TEST(SurfaceChoice, HdrOnWithoutAnHdrFormatStaysSdrAndSaysSo) {
    const auto choice = choose_surface_format(xvfb_like(), HdrMode::On);
    EXPECT_FALSE(choice.hdr);
    EXPECT_EQ(choice.name, "bgra8unorm-srgb");
    EXPECT_EQ(surface_line(choice, HdrMode::On, false, 200),
              "ks-render: window surface bgra8unorm-srgb sRGB (SDR; HDR setting on), paper white 200 nits");
    EXPECT_EQ(surface_line(choice, HdrMode::Auto, true, 200),
              "ks-render: window surface bgra8unorm-srgb sRGB (SDR; HDR setting auto), bloom, paper white 200 nits");
}

TEST(SurfaceChoice, HdrFormatsInTheirOrderAndOnlyWhenAsked) {
    auto caps = xvfb_like();
    caps.formats.push_back({"rgb10a2unorm", gpu::TextureFormat::Undefined, {ColourSpace::Bt2100Pq}});
    EXPECT_EQ(choose_surface_format(caps, HdrMode::Auto).space, ColourSpace::Bt2100Pq);
    caps.formats.push_back({"rgba16float", gpu::TextureFormat::Rgba16Float, {ColourSpace::Srgb, ColourSpace::ExtendedSrgbLinear}});
    const auto scrgb = choose_surface_format(caps, HdrMode::On);
    EXPECT_TRUE(scrgb.hdr);
    EXPECT_EQ(scrgb.format, gpu::TextureFormat::Rgba16Float);
    EXPECT_EQ(surface_line(scrgb, HdrMode::On, false, 200),
              "ks-render: window surface rgba16float ExtendedSrgbLinear (HDR, scRGB extended linear), paper white 200 "
              "nits, peak 200 nits");
    EXPECT_FALSE(choose_surface_format(caps, HdrMode::Off).hdr);
    // No formats at all: bgra8unorm-srgb.
    EXPECT_EQ(choose_surface_format({}, HdrMode::Off).format, gpu::TextureFormat::Bgra8UnormSrgb);
}

TEST(SurfaceChoice, SidesAreAtLeastOneAndAtMostTheLimit) {
    EXPECT_EQ(surface_side(0, 8192), 1u);
    EXPECT_EQ(surface_side(9000, 8192), 8192u);
    EXPECT_EQ(surface_side(640, 0), 1u);
    EXPECT_EQ(surface_side(640, 8192), 640u);
}

TEST(NodeValues, TheTableGrowsToEachIndexAndKeepsNoNegativeValue) {
    std::vector<float> table{5, 5};
    const std::vector<std::pair<std::uint64_t, float>> values{{10, 0.5f}, {3, -2.0f}};
    apply_node_values(table, values);
    ASSERT_EQ(table.size(), 11u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(table[i], 0.0f) << i;
    EXPECT_EQ(table[10], 0.5f);
    // An index no scene can hold is not allocated for.
    apply_node_values(table, std::vector<std::pair<std::uint64_t, float>>{{~0ull, 1.0f}});
    EXPECT_TRUE(table.empty());
}

TEST(ViewSwitch, SixNumbersLookFromTheEyeAtTheTarget) {
    auto view = parse_view("10,20,30,0,0,0");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->first, (Vec3{10, 20, 30}));
    EXPECT_EQ(view->second, (Vec3{0, 0, 0}));
    EXPECT_TRUE(parse_view(" 1 , 2,3 ,4,5, 6 "));
    for (const char* bad : {"1,2,3", "1,2,3,4,5,6,7", "1,2,3,4,5,x", "", "1,2,3,4,5,"}) EXPECT_FALSE(parse_view(bad)) << bad;

    Camera own;
    own.eye = {1, 1, 1};
    switches::publish("HALVENDOR_VIEW", "10,20,30,0,0,0");
    auto camera = frame_camera(own);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->eye, (Vec3{10, 20, 30}));
    EXPECT_EQ(camera->target, (Vec3{0, 0, 0}));
    EXPECT_EQ(camera->fov_y_degrees, 50.0f);
    EXPECT_EQ(camera->near, 0.5f);
    EXPECT_EQ(camera->far, 30000.0f);
    // The scenario's override wins over the switch.
    camera::set_view_override(true, {4, 5, 6}, {0, 1, 0});
    EXPECT_EQ(frame_camera(own)->eye, (Vec3{4, 5, 6}));
    camera::set_view_override(false, {}, {});
    switches::publish("HALVENDOR_VIEW", "1,2,3");
    EXPECT_EQ(frame_camera(own)->eye, (Vec3{1, 1, 1}));
    switches::publish("HALVENDOR_VIEW", std::nullopt);
}

}  // namespace
}  // namespace ks::render::wind
