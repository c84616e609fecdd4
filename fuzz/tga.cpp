// Fuzz target of the TGA reader: recognition, header and decode (raw, run-length, colour-mapped).
#include <cstdint>
#include <vector>

#include "ks/image/texture.hpp"
#include "ks/image/tga.hpp"
#include "ks/testsupport/textures.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    if (auto h = ks::image::tga::parse_header(bytes)) (void)ks::image::tga::decode(*h);
    (void)ks::image::decode_texture(bytes);
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    std::vector<std::vector<std::uint8_t>> seeds;
    ts::TgaSpec s;
    s.width = s.height = 2;
    s.depth = 24;
    s.descriptor = 0;
    s.pixels = {1, 2, 3, 4, 5, 6, 1, 2, 3, 1, 2, 3};
    seeds.push_back(ts::write_tga(s));
    s.image_type = 10;
    s.pixels = ts::tga_rle(s.pixels, 3);
    s.footer = true;
    seeds.push_back(ts::write_tga(s));
    ts::TgaSpec m;
    m.image_type = 9;
    m.colour_map_type = 1;
    m.map_length = 2;
    m.map_entry_bits = 16;
    m.colour_map = {0xFF, 0x7F, 0x00, 0x80};
    m.depth = 8;
    m.width = 3;
    m.pixels = ts::tga_rle({0, 1, 1}, 1);
    seeds.push_back(ts::write_tga(m));
    return seeds;
}
