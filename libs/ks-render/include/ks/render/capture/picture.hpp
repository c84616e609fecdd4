// Picture files: an RGBA8 picture written as a PNG file (8 bits a channel, RGBA, the encoder's
// default compression and filtering, through an 8,192-byte write buffer). Screenshots, captures
// and the tools use it. No shared state; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks::render {

struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom
};

namespace picture {
// Creates the missing parent folders, then writes the file; an io error names the folder or
// the path and the cause.
Result<void> write_png(const std::filesystem::path& path, const RgbaPicture& picture);
}  // namespace picture

}  // namespace ks::render
