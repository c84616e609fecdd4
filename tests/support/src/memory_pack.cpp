#include "ks/testsupport/memory_pack.hpp"

namespace ks::testsupport {

std::vector<std::pair<std::string, std::uint64_t>> MemoryPack::file_names() const {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& f : files_) out.emplace_back(f.name, f.recorded_size.value_or(f.bytes.size()));
    return out;
}

Result<ByteBuf> MemoryPack::read(std::string_view name) const {
    ++reads_;
    for (const auto& f : files_)
        if (f.name == name) return f.bytes;
    return fail(ErrorKind::Io, "memory pack: no file {}", name);
}

Vfs memory_vfs(std::vector<MemoryFile> files, std::shared_ptr<const MemoryPack>* pack) {
    auto p = std::make_shared<const MemoryPack>(std::move(files));
    if (pack) *pack = p;
    Vfs vfs;
    (void)vfs.mount("", "memory", p);
    return vfs;
}

}  // namespace ks::testsupport
