#include "ks/assets/error.hpp"

namespace ks {

std::string_view kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Io: return "io";
        case ErrorKind::Parse: return "parse";
        case ErrorKind::Schema: return "schema";
        case ErrorKind::Unsupported: return "unsupported";
        case ErrorKind::Limit: return "limit";
        case ErrorKind::Internal: return "internal";
    }
    return "internal";
}

KsError KsError::from_io(ErrorKind kind, std::string_view context, const std::error_code& ec) {
    KsError e(kind);
    e.parts_.emplace_back(context);
    e.parts_.push_back(ec.message());
    return e;
}

KsError KsError::wrap(ErrorKind kind, std::string context) const {
    KsError e(kind, std::move(context));
    e.parts_.push_back(to_string());
    return e;
}

std::string KsError::to_string() const {
    std::string out = "ks error [";
    out += kind_name(kind_);
    out += ']';
    for (const auto& part : parts_) {
        out += ": ";
        out += part;
    }
    return out;
}

}  // namespace ks
