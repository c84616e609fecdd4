// ksdump dds FILE [--png OUT]: the DDS file's format, size and levels as JSON; with --png the
// decoded top level is written as a PNG file.
#include "file_io.hpp"
#include "ks/image/dds.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args args) {
    auto bytes = ksdump::read_input(file);
    if (!bytes) return tl::unexpected(bytes.error());
    auto header = ks::image::dds::parse_header(*bytes);
    if (!header) return tl::unexpected(header.error());
    auto decoded = ks::image::dds::decode(*header);
    if (!decoded) return tl::unexpected(decoded.error());
    if (const std::string* out = ksdump::option(args, "--png"))
        if (auto w = ksdump::write_png_file(*out, decoded->rgba, decoded->width, decoded->height); !w)
            return tl::unexpected(w.error());
    ksdump::print_json({{"file", file},
                        {"format", decoded->format.label()},
                        {"width", decoded->width},
                        {"height", decoded->height},
                        {"levels", decoded->mip_count},
                        {"faces", decoded->face_count}});
    return 0;
}

const ksdump::Kind kind("dds", "FILE [--png OUT]", run);

}  // namespace
