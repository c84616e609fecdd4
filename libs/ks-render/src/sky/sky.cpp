// Atlas assembly. Every source is decoded to RGBA8 first (block formats through the slot's own
// decoder); sampling is nearest with integer division, and a texel the source lacks takes the
// tile's fill colour.
#include "ks/render/sky/sky.hpp"

#include <cstring>

#include <fmt/format.h>

namespace ks::render::sky {
namespace {

struct Source {
    RgbaPixels pixels;
    std::uint32_t width = 0, height = 0;
};

std::optional<Source> decoded(const std::optional<TextureSlot>& slot) {
    if (!slot) return std::nullopt;
    auto pixels = slot->decode_rgba();
    if (!pixels || !*pixels) return std::nullopt;
    return Source{*pixels, slot->width, slot->height};
}

// Tile pixel (x, y) takes source texel (x w / n, y h / n). `whole_fill` fills the whole tile when
// the source holds fewer than w × h texels.
std::vector<std::uint8_t> sample(const std::optional<Source>& src, std::uint32_t n, Rgba fill,
                                 bool whole_fill) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4);
    for (std::size_t i = 0; i < out.size(); i += 4) std::memcpy(&out[i], fill.data(), 4);
    if (!src || src->width == 0 || src->height == 0) return out;
    const auto& bytes = *src->pixels;
    const std::uint64_t w = src->width, h = src->height;
    if (whole_fill && bytes.size() < w * h * 4) return out;
    for (std::uint64_t y = 0; y < n; ++y)
        for (std::uint64_t x = 0; x < n; ++x) {
            const std::uint64_t at = ((y * h / n) * w + x * w / n) * 4;
            if (at + 4 <= bytes.size())
                std::memcpy(&out[static_cast<std::size_t>((y * n + x) * 4)], &bytes[at], 4);
        }
    return out;
}

TextureSlot built(std::string name, std::uint32_t width, std::uint32_t height,
                  std::vector<std::uint8_t> bytes) {
    return TextureSlot::rgba(std::move(name), width, height, std::move(bytes));
}

// Side-by-side tiles of n x n: row r of the atlas is every tile's row r in order.
std::vector<std::uint8_t> side_by_side(const std::vector<std::vector<std::uint8_t>>& tiles, std::uint32_t n) {
    std::vector<std::uint8_t> out;
    out.reserve(tiles.size() * n * n * 4);
    for (std::uint32_t r = 0; r < n; ++r)
        for (const auto& t : tiles) out.insert(out.end(), t.begin() + r * n * 4, t.begin() + (r + 1) * n * 4);
    return out;
}

// A cloud layer that takes part: RGBA8 of its exact size, and the channel it contributes.
struct Layer {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::uint32_t width = 0, height = 0;
    int channel = 0;
};

std::optional<Layer> layer_of(const std::optional<TextureSlot>& slot) {
    if (!slot) return std::nullopt;
    const auto* rgba = std::get_if<RgbaPixels>(&slot->pixels);
    if (!rgba || !*rgba || slot->width == 0 || slot->height == 0) return std::nullopt;
    if ((*rgba)->size() != static_cast<std::uint64_t>(slot->width) * slot->height * 4) return std::nullopt;
    Layer l{rgba->get(), slot->width, slot->height, 0};
    for (std::size_t i = 3; i < l.bytes->size(); i += 4)
        if ((*l.bytes)[i] != 255) {
            l.channel = 3;
            break;
        }
    return l;
}

}  // namespace

std::vector<std::uint8_t> resample_tile(const std::optional<TextureSlot>& texture, std::uint32_t n,
                                        Rgba fill) {
    return sample(decoded(texture), n, fill, true);
}

std::optional<TextureSlot> pack_layers(const std::optional<TextureSlot>& cirrus,
                                       const std::optional<TextureSlot>& layer3,
                                       const std::optional<TextureSlot>& layer2) {
    const std::array<std::optional<Layer>, 3> layers{layer_of(cirrus), layer_of(layer3), layer_of(layer2)};
    const Layer* first = nullptr;
    for (const auto& l : layers)
        if (l) {
            first = &*l;
            break;
        }
    if (!first) return std::nullopt;
    const std::uint64_t W = first->width, H = first->height;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(W * H * 4));
    auto value = [&](const Layer& l, std::uint64_t x, std::uint64_t y) -> std::uint8_t {
        const std::uint64_t sx = std::min<std::uint64_t>(x * l.width / W, l.width - 1);
        const std::uint64_t sy = std::min<std::uint64_t>(y * l.height / H, l.height - 1);
        const std::uint64_t at = (sy * l.width + sx) * 4 + static_cast<std::uint64_t>(l.channel);
        return at < l.bytes->size() ? (*l.bytes)[at] : 0;
    };
    for (std::uint64_t y = 0; y < H; ++y)
        for (std::uint64_t x = 0; x < W; ++x) {
            const std::uint8_t fallback = value(*first, x, y);
            std::array<std::uint8_t, 3> v{};
            for (std::size_t k = 0; k < 3; ++k) v[k] = layers[k] ? value(*layers[k], x, y) : fallback;
            std::uint8_t* o = &out[static_cast<std::size_t>((y * W + x) * 4)];
            o[0] = v[0];
            o[1] = v[1];
            o[2] = v[2];
            o[3] = v[0];
        }
    return built("sky_layers_packed", first->width, first->height, std::move(out));
}

std::optional<TextureSlot> classic_atlas(const std::optional<TextureSlot>& detail,
                                         const std::optional<TextureSlot>& sun,
                                         const std::optional<TextureSlot>& moon) {
    if (!detail && !sun && !moon) return std::nullopt;
    const std::vector<std::vector<std::uint8_t>> tiles{resample_tile(detail, 256, {217, 217, 217, 255}),
                                                       resample_tile(sun, 256, {255, 255, 255, 0}),
                                                       resample_tile(moon, 256, {255, 255, 255, 0})};
    return built("classic_sky_atlas", 768, 256, side_by_side(tiles, 256));
}

std::optional<TextureSlot> lake_frame_atlas(const std::vector<std::optional<TextureSlot>>& frames) {
    bool any = false;
    for (const auto& f : frames) any = any || f.has_value();
    if (!any) return std::nullopt;
    std::vector<std::uint8_t> out(512 * 512 * 4, 0);
    for (std::size_t j = 0; j < 64; ++j) {
        const auto tile =
            resample_tile(j < frames.size() ? frames[j] : std::nullopt, 64, {128, 128, 255, 255});
        const std::size_t x0 = 64 * (j % 8), y0 = 64 * (j / 8);
        for (std::size_t r = 0; r < 64; ++r)
            std::memcpy(&out[((y0 + r) * 512 + x0) * 4], &tile[r * 64 * 4], 64 * 4);
    }
    return built("lake_frame_atlas", 512, 512, std::move(out));
}

std::optional<TextureSlot> glare_atlas(const std::optional<TextureSlot>& halo,
                                       const std::optional<TextureSlot>& flare) {
    if (!halo && !flare) return std::nullopt;
    const std::vector<std::vector<std::uint8_t>> tiles{sample(decoded(halo), 256, {0, 0, 0, 0}, false),
                                                       sample(decoded(flare), 256, {0, 0, 0, 0}, false)};
    return built("glare_atlas", 512, 256, side_by_side(tiles, 256));
}

SkyTextures load_textures(const art::SlotLoader& loader) {
    auto load = [&](std::string_view name) { return loader ? loader(name) : std::nullopt; };
    const auto cirrus = load("sky_layer_cirrus"), layer3 = load("sky_layer3"), layer2 = load("sky_layer2");
    const auto detail = load("sky_detail"), sun = load("sky_sun"), moon = load("sky_moon");
    SkyTextures out;
    out.water_normal = load("waternormal");
    out.water_normal2 = load("waternormal2");
    out.layers_packed = pack_layers(cirrus, layer3, layer2);
    out.dome = load("sky_layer1");
    out.star = load("sky_star");
    out.classic_atlas = classic_atlas(detail, sun, moon);
    const auto halo = load("sky_sunblend"), flare = load("sky_lensflare");
    out.glare_atlas = glare_atlas(halo, flare);
    std::vector<std::optional<TextureSlot>> frames;
    frames.reserve(64);
    for (int i = 0; i < 64; ++i) frames.push_back(load(fmt::format("water/wm_{:04}", i)));
    out.lake_frames = lake_frame_atlas(frames);
    return out;
}

}  // namespace ks::render::sky
