// Version texts from the generated build information.
#include "version.hpp"

#include <fmt/format.h>

#include "halvendor/build_info.hpp"

namespace halvendor {

std::string version_number() {
    return build::kVersion;
}
std::string version_line() {
    return fmt::format("halvendor {} ({})", build::kVersion, build::kCommit);
}
std::string product_line() {
    return fmt::format("Halvendor {} ({})", build::kVersion, build::kCommit);
}

}  // namespace halvendor
