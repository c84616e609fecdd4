// Skeleton files over the description reader, and the (unsupported) animation files.
#include "ks/assets/formats/bor.hpp"

#include "file_bytes.hpp"
#include "ks/assets/formats/bob.hpp"

namespace ks {

Result<bor::Skeleton> bor::parse(Bytes bytes) {
    auto doc = des::parse_with_anim(bytes);
    if (!doc) return fail(std::move(doc.error()));
    Skeleton out;
    out.bones = des::anim_data(*doc);
    out.document = std::move(*doc);
    return out;
}

Result<bor::Skeleton> bor::read_file(const std::filesystem::path& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    return parse(*bytes);
}

Result<bob::Animation> bob::parse(Bytes bytes) {
    return fail(ErrorKind::Unsupported,
                "bob: the .bob animation layout is not known to this build ({} bytes not read)",
                bytes.size());
}

Result<bob::Animation> bob::read_file(const std::filesystem::path& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    return parse(*bytes);
}

}  // namespace ks
