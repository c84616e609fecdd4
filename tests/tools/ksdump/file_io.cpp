// Input reading and PNG output of the file-reading kinds.
#include "file_io.hpp"

#include <filesystem>
#include <system_error>

#include "ks/assets/archive/data_source.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/textures.hpp"

namespace ksdump {

namespace fs = std::filesystem;

ks::Result<ks::ByteBuf> read_input(const std::string& file) {
    const fs::path path(file);
    const ks::LooseFolder folder(path.has_parent_path() ? path.parent_path() : fs::path("."));
    auto bytes = folder.read(path.filename().string());
    if (!bytes) return ks::fail(ks::ErrorKind::Io, "{}: cannot be read as a file", file);
    return std::move(*bytes);
}

ks::Result<void> write_png_file(const std::string& path, const ks::ByteBuf& rgba, std::uint32_t width,
                                std::uint32_t height) {
    const ks::ByteBuf png = ks::testsupport::write_png(rgba, width, height);
    if (png.empty())
        return ks::fail(ks::ErrorKind::Internal, "png: {}x{} could not be encoded", width, height);
    const fs::path target(path);
    const fs::path temp = target.string() + ".tmp";
    try {
        ks::testsupport::write_file(temp, png);
    } catch (const std::exception& e) {
        return ks::fail(ks::ErrorKind::Io, "{}: {}", temp.string(), e.what());
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return ks::fail(ks::ErrorKind::Io, "{}: cannot be written", path);
    }
    return {};
}

}  // namespace ksdump
