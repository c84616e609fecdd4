// ErrorReport: the name under which the sound code returns its errors. It is KsError itself (one
// ordered list of message lines and one kind), so a report passes unchanged between the sound code
// and every other part of the system; `KsError::with` appends a line.
#pragma once

#include "ks/assets/error.hpp"

namespace ks {

using ErrorReport = KsError;

}  // namespace ks
