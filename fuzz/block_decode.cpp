// Fuzz target of the block decoders (DXT1/3/5, BC4/5/7) through blocks::decode_surface: the first
// three bytes choose the format and a small size, the rest is the level data.
#include <cstdint>
#include <vector>

#include "ks/image/blocks.hpp"
#include "ks/testsupport/textures.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    ks::image::TextureImage img;
    img.format = ks::image::PixelFormat::of(static_cast<ks::image::PixelKind>(data[0] % 9));
    img.width = data[1] % 64u + 1;
    img.height = data[2] % 64u + 1;
    img.levels.push_back({ks::ByteBuf(data + 3, data + size), img.width, img.height});
    (void)ks::image::blocks::decode_surface(img);
    (void)ks::image::blocks::decode_surface_with(img, 4);
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    std::vector<std::vector<std::uint8_t>> seeds;
    std::vector<std::uint8_t> bc7 = {5, 3, 3};
    auto b = ts::bc7_mode1_block(13, {{{63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}}}, {true, false}, {});
    bc7.insert(bc7.end(), b.begin(), b.end());
    seeds.push_back(bc7);
    std::vector<std::uint8_t> dxt = {0, 7, 3};
    for (int i = 0; i < 2; ++i) {
        auto d = ts::dxt1_block(0x1234, 0x4321, 0xE4E4E4E4);
        dxt.insert(dxt.end(), d.begin(), d.end());
    }
    seeds.push_back(dxt);
    return seeds;
}
