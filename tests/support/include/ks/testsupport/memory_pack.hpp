// An in-memory package of files for tests that need a Vfs without touching the disk: each file
// has its bytes and may state a different size to the index (as an archive entry records its
// size), and the package counts its reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ks/assets/archive/vfs.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

struct MemoryFile {
    std::string name;
    ByteVec bytes;
    std::optional<std::uint64_t> recorded_size;  // what the index is told; the byte count when unset
};

class MemoryPack final : public PackReader {
  public:
    explicit MemoryPack(std::vector<MemoryFile> files) : files_(std::move(files)) {}
    void fmt(std::string& out) const override { out += "MemoryPack"; }
    std::vector<std::pair<std::string, std::uint64_t>> file_names() const override;
    Result<ByteBuf> read(std::string_view name) const override;
    std::uint64_t reads() const { return reads_.load(); }

  private:
    std::vector<MemoryFile> files_;
    mutable std::atomic<std::uint64_t> reads_{0};
};

// A Vfs with the files mounted at the root from one MemoryPack (returned through `pack` when asked).
Vfs memory_vfs(std::vector<MemoryFile> files, std::shared_ptr<const MemoryPack>* pack = nullptr);

}  // namespace ks::testsupport
