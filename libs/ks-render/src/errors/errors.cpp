#include "ks/render/errors/errors.hpp"

namespace ks::render {

KsError with_cause(ErrorKind kind, std::string_view context, const KsError& cause) {
    return cause.wrap(kind, std::string(context));
}

KsError with_cause(ErrorKind kind, std::string_view context, const std::error_code& cause) {
    return KsError::from_io(kind, context, cause);
}

KsError with_cause(ErrorKind kind, std::string_view context, std::string_view cause) {
    return KsError(kind, std::string(context)).with(std::string(cause));
}

std::string error_text(const KsError& error) {
    return error.to_string();
}

namespace gpu {
KsError row_overflow_error(std::string_view texture_name, std::uint32_t mip_level) {
    return KsError(ErrorKind::Schema,
                   fmt::format("texture '{}' mip {} row size overflows", texture_name, mip_level));
}
std::string_view block_row_overflow_text() {
    return "block row size overflows";
}
}  // namespace gpu

}  // namespace ks::render
