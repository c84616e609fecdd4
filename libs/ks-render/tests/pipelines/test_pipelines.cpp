#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ks/render/gpu/gpu.hpp"
#include "ks/render/pipelines/shaders.hpp"

namespace ks::render {
namespace {

// The member offsets of the block type named `block` in a SPIR-V module, by member name.
std::map<std::string, std::uint32_t> block_offsets(const std::vector<std::uint32_t>& words,
                                                   const std::string& block) {
    constexpr std::uint32_t kOpName = 5, kOpMemberName = 6, kOpMemberDecorate = 72, kOffset = 35;
    auto text_at = [&](std::size_t first, std::size_t end) {
        std::string s;
        for (std::size_t i = first; i < end; ++i)
            for (int b = 0; b < 4; ++b) {
                const char c = static_cast<char>((words[i] >> (8 * b)) & 0xff);
                if (c == 0) return s;
                s += c;
            }
        return s;
    };
    std::uint32_t type = 0;
    std::map<std::uint32_t, std::string> names;
    std::map<std::uint32_t, std::uint32_t> offsets;
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16, op = words[at] & 0xffff;
        if (count == 0 || at + count > words.size()) break;
        if (op == kOpName && text_at(at + 2, at + count) == block) type = words[at + 1];
        at += count;
    }
    for (std::size_t at = 5; at < words.size();) {
        const std::uint32_t count = words[at] >> 16, op = words[at] & 0xffff;
        if (count == 0 || at + count > words.size()) break;
        if (op == kOpMemberName && words[at + 1] == type) names[words[at + 2]] = text_at(at + 3, at + count);
        if (op == kOpMemberDecorate && words[at + 1] == type && words[at + 3] == kOffset)
            offsets[words[at + 2]] = words[at + 4];
        at += count;
    }
    std::map<std::string, std::uint32_t> out;
    for (const auto& [member, name] : names)
        out[name] = offsets.count(member) ? offsets[member] : 0xffffffffu;
    return out;
}

TEST(FrameBlock, ACompileFailureCarriesTheCompilersMessage) {
    const gpu::ShaderEntry entry{"fs_broken", gpu::ShaderStage::Fragment,
                                 "#version 450\nvoid main() { undeclared_name = 1.0; }\n"};
    auto words = gpu::compile_glsl(entry, "test broken");
    ASSERT_FALSE(words.has_value());
    const std::string text = words.error().to_string();
    EXPECT_NE(text.find("compile shader test broken:fs_broken"), std::string::npos) << text;
    EXPECT_NE(text.find("undeclared_name"), std::string::npos) << text;
}

TEST(FrameBlock, TheShaderDeclarationHasTheBlocksOffsets) {
    const gpu::ShaderEntry entry{"fs_frame", gpu::ShaderStage::Fragment,
                                 "#version 450\n" + shaders::frame_block_glsl() + R"(
layout(location = 0) out vec4 colour;
void main() { colour = frame.post + frame.light_colour[63] + frame.view_proj[0]; }
)"};
    auto words = gpu::compile_glsl(entry, "test frame block");
    ASSERT_TRUE(words.has_value()) << words.error().to_string();
    const auto offsets = block_offsets(*words, "Frame");
    std::map<std::string, std::uint32_t> want{
        {"view_proj", 0},   {"light_vp", 64},       {"sun_dir", 128}, {"wind_gust", 528}, {"gushes", 544},
        {"light_pos", 608}, {"light_colour", 1632}, {"bounce", 2656}, {"shafts", 2688},   {"post", 2784}};
    const char* rows[] = {
        "sun_dir",    "ambient",      "directed",   "map_sun", "map_sky",     "terrain",   "terrain2",
        "ground",     "eye",          "fog_colour", "fog_a",   "fog_b",       "sky_sun",   "sky_moon",
        "sun_colour", "sky_misc",     "cam_right",  "cam_up",  "cam_forward", "cloud_sun", "cloud_moon",
        "drift",      "cloud_shadow", "cloud_deck", "wind",    "wind_gust"};
    for (std::uint32_t i = 0; i < std::size(rows); ++i) want[rows[i]] = 128 + 16 * i;
    const char* tail[] = {"bounce",  "exposure",  "shafts", "reflection", "weather",
                          "classic", "sky_layer", "look",   "post"};
    for (std::uint32_t i = 0; i < std::size(tail); ++i) want[tail[i]] = 2656 + 16 * i;
    EXPECT_EQ(offsets, want);
}

}  // namespace
}  // namespace ks::render
