// The renderer's errors: the one constructor through which the renderer, the window runner, the
// capture code and the scene's asset loaders turn a failed operation into a KsError, and the
// fixed texts of the upload overflows.
//
// A renderer error has no type of its own: it is a KsError of the kind the caller chooses,
// made of two parts, the context (usually a path) and the cause's display text. A KsError
// cause nests as its whole display line (KsError::wrap); a system error gives the system's
// message (KsError::from_io); a text cause is taken as it is. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "ks/assets/error.hpp"

namespace ks::render {

KsError with_cause(ErrorKind kind, std::string_view context, const KsError& cause);
KsError with_cause(ErrorKind kind, std::string_view context, const std::error_code& cause);
KsError with_cause(ErrorKind kind, std::string_view context, std::string_view cause);

// The error's display text ("ks error [kind]: part: ...").
std::string error_text(const KsError& error);

namespace gpu {
// Schema error "texture '<name>' mip <level> row size overflows".
KsError row_overflow_error(std::string_view texture_name, std::uint32_t mip_level);
// "block row size overflows".
std::string_view block_row_overflow_text();
}  // namespace gpu

}  // namespace ks::render
