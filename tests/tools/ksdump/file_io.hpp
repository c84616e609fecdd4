// Shared by the file-reading kinds: the whole input file, and the PNG output of --png.
#pragma once

#include <cstdint>
#include <string>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ksdump {

// The file's bytes, or an io error naming it (only regular files are read).
ks::Result<ks::ByteBuf> read_input(const std::string& file);
// Writes RGBA8 pixels as a PNG file (through a temporary name, then renamed into place).
ks::Result<void> write_png_file(const std::string& path, const ks::ByteBuf& rgba, std::uint32_t width,
                                std::uint32_t height);

}  // namespace ksdump
