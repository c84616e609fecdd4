// ksdump ktx2 FILE [--png OUT]: the KTX2 file's format, size, levels and own entries as JSON;
// with --png the decoded top level is written as a PNG file.
#include "file_io.hpp"
#include "ks/image/blocks.hpp"
#include "ks/image/ktx2.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args args) {
    namespace ktx2 = ks::image::ktx2;
    auto bytes = ksdump::read_input(file);
    if (!bytes) return tl::unexpected(bytes.error());
    auto tex = ktx2::read_all_levels(*bytes);
    if (!tex) return tl::unexpected(tex.error());
    nlohmann::ordered_json level_sizes = nlohmann::ordered_json::array();
    for (const auto& l : tex->levels) level_sizes.push_back(l.size());
    nlohmann::ordered_json j = {{"file", file},
                                {"format", ktx2::pixel_format_of(tex->format).label()},
                                {"width", tex->width},
                                {"height", tex->height},
                                {"levels", tex->levels.size()},
                                {"level_bytes", level_sizes},
                                {"alpha", ks::image::alpha_mode_name(tex->alpha)}};
    if (auto v = ktx2::verdicts(*bytes)) j["verdicts"] = {v->verdict_a, v->verdict_b};
    if (const std::string* out = ksdump::option(args, "--png")) {
        auto pixels = ks::image::blocks::decode_surface(std::move(*tex).into_texture_image());
        if (!pixels) return tl::unexpected(pixels.error());
        if (auto w = ksdump::write_png_file(*out, pixels->rgba, pixels->width, pixels->height); !w)
            return tl::unexpected(w.error());
    }
    ksdump::print_json(j);
    return 0;
}

const ksdump::Kind kind("ktx2", "FILE [--png OUT]", run);

}  // namespace
