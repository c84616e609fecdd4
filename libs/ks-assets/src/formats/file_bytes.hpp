// Whole-file reads for the format readers that take a path (not through the virtual file system).
#pragma once

#include <filesystem>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::detail {

// The file's bytes, or an io error with the parts "read {path}" and the system's text.
Result<ByteBuf> read_whole_file(const std::filesystem::path& path);

}  // namespace ks::detail
