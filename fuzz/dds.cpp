// Fuzz target of the DDS reader: header, pixel format, top-level decode, block form and the
// recognition entry points on arbitrary bytes.
#include <cstdint>
#include <vector>

#include "ks/image/dds.hpp"
#include "ks/image/texture.hpp"
#include "ks/testsupport/textures.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    if (auto h = ks::image::dds::parse_header(bytes)) {
        (void)ks::image::dds::pixel_format(*h);
        (void)ks::image::dds::decode(*h);
    }
    (void)ks::image::dds::read_image(bytes);
    (void)ks::image::probe_texture(bytes);
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    namespace ts = ks::testsupport;
    std::vector<std::vector<std::uint8_t>> seeds;
    ts::DdsSpec s;
    s.width = 5;
    s.height = 3;
    s.mip_count = 2;
    s.data = std::vector<std::uint8_t>(24, 0x5A);
    seeds.push_back(ts::write_dds(s));
    s.four_cc = "DXT5";
    s.data = std::vector<std::uint8_t>(48, 0xA5);
    seeds.push_back(ts::write_dds(s));
    seeds.push_back(ts::write_dds(ts::masked_dds(2, 2, std::vector<std::uint8_t>(16, 0x80))));
    return seeds;
}
