// Block decoding of a surface. Order of work: validate the image (levels, pixel count, format),
// allocate the one zeroed result, then decode in place: DXT on this thread, BC4/5/7 in bands.
// Band threads catch whatever escapes them and report it as a stopped thread, so a band never
// takes the process down; the first band's error (in band order) is the answer.
#include "ks/image/blocks.hpp"

#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ks/image/bc.hpp"
#include "ks/image/dxt.hpp"

namespace ks::image::blocks {

namespace {

KsError stopped() {
    return KsError(ErrorKind::Parse, "ktx2").with("a block decode thread stopped");
}

std::uint32_t default_workers() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : std::min<std::uint32_t>(n, kMaxBands);
}

}  // namespace

Result<void> decode_band(PixelKind kind, Bytes source, std::uint32_t width, std::uint32_t rows,
                         std::span<std::uint8_t> dest) {
    bc::Kind k;
    switch (kind) {
        case PixelKind::Bc4:
            k = bc::Kind::Bc4;
            break;
        case PixelKind::Bc5:
            k = bc::Kind::Bc5;
            break;
        case PixelKind::Bc7:
            k = bc::Kind::Bc7;
            break;
        default:
            return fail(KsError(ErrorKind::Unsupported, "dds").with("the pixel format has no block decode"));
    }
    // Pixels are written straight into the band's slice of the result: no buffer of its own.
    auto done = bc::decode_image_rgba(k, source, width, rows, dest);
    if (!done)
        return fail(KsError(ErrorKind::Parse, "ktx2").with(fmt::format("block decode: {}", done.error())));
    return {};
}

Result<void> run_bands(std::uint32_t bands, Bytes source, std::span<std::uint8_t> dest,
                       std::uint64_t source_per_band, std::uint64_t dest_per_band,
                       std::uint32_t rows_per_band, std::uint32_t height, std::uint32_t width,
                       PixelKind kind) {
    std::vector<std::optional<Result<void>>> results(bands);
    {
        std::vector<std::jthread> threads;
        threads.reserve(bands);
        for (std::uint32_t b = 0; b < bands; ++b) {
            const std::uint64_t s0 = std::min<std::uint64_t>(source.size(), source_per_band * b);
            const std::uint64_t s1 = std::min<std::uint64_t>(source.size(), s0 + source_per_band);
            const std::uint64_t d0 = std::min<std::uint64_t>(dest.size(), dest_per_band * b);
            const std::uint64_t d1 = std::min<std::uint64_t>(dest.size(), d0 + dest_per_band);
            const std::uint64_t first_row = std::uint64_t{rows_per_band} * b;
            const std::uint32_t rows =
                first_row >= height
                    ? 0
                    : static_cast<std::uint32_t>(std::min<std::uint64_t>(rows_per_band, height - first_row));
            const Bytes src = source.subspan(s0, s1 - s0);
            const std::span<std::uint8_t> dst = dest.subspan(d0, d1 - d0);
            auto& slot = results[b];
            try {
                threads.emplace_back([&slot, kind, src, width, rows, dst] {
                    try {
                        slot = decode_band(kind, src, width, rows, dst);
                    } catch (...) {
                        slot = fail(stopped());
                    }
                });
            } catch (...) {
                // The thread could not start: decode this band here instead.
                slot = decode_band(kind, src, width, rows, dst);
            }
        }
    }  // every band joins here
    for (auto& r : results) {
        if (!r) return fail(stopped());
        if (!*r) return fail(std::move(r->error()));
    }
    return {};
}

Result<DecodedTexture> decode_surface(const TextureImage& image) {
    return decode_surface_with(image, 0);
}

Result<DecodedTexture> decode_surface_with(const TextureImage& image, std::uint32_t workers_wanted) {
    if (image.levels.empty())
        return fail(KsError(ErrorKind::Schema, "dds").with("the block image has no mip level"));
    const MipLevel& level = image.levels[0];
    const std::uint32_t w = level.width, h = level.height;
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (pixels >= (std::uint64_t{1} << 62))
        return fail(KsError(ErrorKind::Limit, "dds")
                        .with(fmt::format("surface {}x{}: {}", w, h, "surface overflows")));
    // Validate the format before allocating the result.
    const PixelKind kind = image.format.kind;
    if (static_cast<std::uint32_t>(kind) > 5)
        return fail(KsError(ErrorKind::Unsupported, "dds").with("the pixel format has no block decode"));
    // Validate the data against the surface before allocating (the level must hold its blocks).
    const auto need = block_surface_bytes(w, h, image.format.block_bytes());
    if (!need || level.data.size() < *need) {
        const std::string text =
            need ? fmt::format("{} bytes of blocks needed, {} given", *need, level.data.size())
                 : std::string("surface size overflows");
        if (kind == PixelKind::Dxt1 || kind == PixelKind::Dxt3 || kind == PixelKind::Dxt5)
            return fail(KsError(ErrorKind::Parse, "dxt").with("truncated: " + text));
        return fail(KsError(ErrorKind::Parse, "ktx2").with(fmt::format("block decode: {}", text)));
    }

    DecodedTexture out;
    out.rgba.assign(pixels * 4, 0);
    Result<void> done;
    switch (kind) {
        case PixelKind::Dxt1:
            done = dxt::decode_dxt1(level.data, w, h, 8, out.rgba);
            break;
        case PixelKind::Dxt3:
            done = dxt::decode_dxt3(level.data, w, h, 16, out.rgba);
            break;
        case PixelKind::Dxt5:
            done = dxt::decode_dxt5(level.data, w, h, 16, out.rgba);
            break;
        default: {
            std::uint32_t workers = 1;
            if (pixels >= kBandThreshold)
                workers = workers_wanted ? std::min(workers_wanted, kMaxBands) : default_workers();
            const std::uint32_t block_rows = std::max<std::uint32_t>((h + 3) / 4, 1);
            const std::uint32_t bands = std::min(workers, block_rows);
            if (bands <= 1) {
                done = decode_band(kind, level.data, w, h, out.rgba);
                break;
            }
            const std::uint32_t rows_per_band_blocks = (block_rows + bands - 1) / bands;
            const std::uint32_t rows_per_band = rows_per_band_blocks * 4;
            const std::uint64_t src_per_band =
                std::uint64_t{(w + 3) / 4} * rows_per_band_blocks * image.format.block_bytes();
            const std::uint64_t dst_per_band = std::uint64_t{rows_per_band} * w * 4;
            if (src_per_band == 0 || dst_per_band == 0) {
                done = decode_band(kind, level.data, w, h, out.rgba);
                break;
            }
            done =
                run_bands(bands, level.data, out.rgba, src_per_band, dst_per_band, rows_per_band, h, w, kind);
        }
    }
    if (!done) return fail(std::move(done.error()));
    out.format = image.format;
    out.width = w;
    out.height = h;
    out.mip_count = static_cast<std::uint32_t>(image.levels.size());
    out.face_count = 1;
    return out;
}

}  // namespace ks::image::blocks
