// Fuzz target of the KTX2 reader: header, own entries, every level (with Zstandard) and the
// block decode of what was read.
#include <cstdint>
#include <vector>

#include "ks/image/blocks.hpp"
#include "ks/image/ktx2.hpp"
#include "ks/testsupport/textures.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ktx2 = ks::image::ktx2;
    const ks::Bytes bytes(data, size);
    (void)ktx2::level_count(bytes);
    (void)ktx2::describe(bytes);
    (void)ktx2::alpha_mode(bytes);
    (void)ktx2::verdicts(bytes);
    if (auto tex = ktx2::read_all_levels(bytes)) {
        // Keep decodes small: the reader allows 16384x16384 textures.
        if (std::uint64_t{tex->width} * tex->height <= 1u << 16)
            (void)ks::image::blocks::decode_surface(std::move(*tex).into_texture_image());
    }
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ktx2 = ks::image::ktx2;
    namespace ts = ks::testsupport;
    std::vector<std::vector<std::uint8_t>> seeds;
    ktx2::Ktx2Texture t;
    t.width = t.height = 8;
    t.verdicts = std::pair<std::uint8_t, std::uint8_t>{1, 0};
    t.alpha = ks::image::AlphaMode::Cutout;
    std::vector<std::uint8_t> l0;
    for (int i = 0; i < 4; ++i) {
        auto b = ts::bc7_solid_block(static_cast<std::uint8_t>(i * 40), 2, 4, 6);
        l0.insert(l0.end(), b.begin(), b.end());
    }
    t.levels = {l0, ts::bc7_solid_block(2, 2, 2, 2)};
    seeds.push_back(*ktx2::write(t, 3));
    t.format = ktx2::Ktx2Format::Bc4;
    t.levels = {std::vector<std::uint8_t>(32, 7)};
    t.verdicts.reset();
    seeds.push_back(*ktx2::write(t, 3));
    return seeds;
}
