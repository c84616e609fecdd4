#include "ks/assets/byte_reader.hpp"

#include <fmt/format.h>

namespace ks {

KsError ByteReader::short_error(std::string_view what, std::uint64_t at, std::uint64_t wanted,
                                std::uint64_t remaining) {
    return KsError(ErrorKind::Parse, fmt::format("read {} at offset 0x{:x}", what, at))
        .with(fmt::format("need {} bytes, {} remaining", wanted, remaining));
}

}  // namespace ks
