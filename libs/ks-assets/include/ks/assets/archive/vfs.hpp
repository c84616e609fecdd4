// Vfs: the index of virtual paths through which the game reads its files.
//
// Each mount walks one source once (a loose folder, a retail pak, or a package such as an
// .hvpak archive) and enters every file it offers under its normalised virtual path: "\" becomes
// "/", ASCII letters are lowered, empty and "." parts are dropped, ".." parts are kept as they
// are. A later mount that offers a path already indexed takes it over. A read is one hash
// look-up and one read from the place recorded, so sources are never walked at read time.
//
// Mounts are all or nothing: a mount that fails (the 200,000-entry ceiling, an unreadable or
// broken pak) leaves the index exactly as it was. The install mount (base.hvpak, the retail
// paks, the patch archives) is all or nothing as a whole.
//
// Mounting needs exclusive access; every other operation only reads and may run on any number
// of threads at once while no mount runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ks/assets/archive/data_source.hpp"
#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks {

inline constexpr std::size_t kVfsMaxEntries = 200'000;
inline constexpr int kVfsMaxFolderDepth = 7;

enum class VfsSourceKind : std::uint8_t { Folder, PakFile, Pack };

struct VfsSource {
    VfsSourceKind kind = VfsSourceKind::Folder;
    std::filesystem::path root;     // the folder, the pak file, or the origin of a package
    std::string prefix;             // the normalised mount point
    std::vector<std::string> keys;  // every key this mount added, in insertion order
    std::uint32_t number = 0;
};

struct VfsFile {
    std::filesystem::path path;
};
struct VfsPakEntry {
    std::filesystem::path pak;
    std::uint64_t offset = 0;  // absolute offset in the pak file
    std::uint32_t size = 0;
};
struct VfsPackEntry {
    std::string name;  // as the package listed it
    PackReaderPtr pack;
};
using VfsLocation = std::variant<VfsFile, VfsPakEntry, VfsPackEntry>;

struct VfsEntry {
    std::string key;
    VfsLocation location;
    std::uint64_t size = 0;  // 0 for loose files (unknown)
    std::uint32_t source = 0;
};

struct VfsLookup {
    std::optional<std::uint64_t> size;  // absent when the recorded size is 0
    std::string key;
    std::uint32_t source = 0;
};

// Reads `size` bytes of a file at an absolute offset. The default opens the file per read;
// a caller may keep files open in its own implementation.
class RangeReader {
  public:
    virtual ~RangeReader() = default;
    virtual Result<ByteBuf> read_range(const std::filesystem::path& path, std::uint64_t offset,
                                       std::uint32_t size) const = 0;
};

class FileRangeReader final : public RangeReader {
  public:
    Result<ByteBuf> read_range(const std::filesystem::path& path, std::uint64_t offset,
                               std::uint32_t size) const override;
};

// What mounting an install added.
struct MountStats {
    std::uint32_t paks = 0;
    std::uint32_t patches = 0;
    bool base_archive = false;
};

// The answer of mounting one archive file.
struct MountedAt {
    std::uint32_t number = 0;
};
struct NotPresent {};
using MountOutcome = std::variant<MountedAt, NotPresent, KsError>;

class Vfs {
  public:
    Vfs() = default;

    static std::string normalize_path(std::string_view path);
    static std::string join_key(std::string_view prefix, std::string_view name);

    // Every file under the folder (down to 7 levels, links never followed), in path order.
    Result<std::uint32_t> index_folder(std::string_view mount_point, const std::filesystem::path& folder);
    // Every file a package lists.
    Result<std::uint32_t> mount(std::string_view mount_point, const std::filesystem::path& origin,
                                PackReaderPtr pack);
    // The entries of a retail pak; reads only its leading part unless more is needed.
    Result<std::uint32_t> mount_retail_pak(std::string_view mount_point, const std::filesystem::path& pak);

    // The install's base.hvpak, its retail paks ("pak/*.pak" in mount order) and its patch
    // archives ("patches/*.hvpak"); on any failure nothing of it stays mounted.
    Result<MountStats> mount_install(const std::filesystem::path& install, std::string_view mount_point);
    Result<MountStats> mount_install_base(const std::filesystem::path& install, std::string_view mount_point);
    // One archive under its stored names.
    MountOutcome mount_archive_file(const std::filesystem::path& path, std::string_view mount_point);
    // The data part archive <name>.hvpak of a folder, with "<name>/" stripped from its entries.
    MountOutcome mount_part_archive(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view mount_point);
    MountOutcome mount_part_archive_file(const std::filesystem::path& path, std::string_view name,
                                         std::string_view mount_point);

    std::optional<VfsLookup> resolve(std::string_view path) const;
    // resolve, then report the look-up to the read audit.
    std::optional<VfsLookup> locate(std::string_view path) const;
    const VfsSource* source_of(std::string_view path) const;

    Result<ByteBuf> read(std::string_view path) const;
    Result<ByteBuf> read_impl(std::string_view path, const RangeReader& reader) const;
    static Result<ByteBuf> read_range(const std::filesystem::path& path, std::uint64_t offset,
                                      std::uint32_t size);
    // Whether the file's stored bytes begin with a zlib stream header (retail pak entries are
    // stored that way when compressed). Decided from the entry's own first two bytes, read now.
    Result<bool> is_zlib(std::string_view path) const;
    static bool zlib_header(Bytes bytes);

    // Every key, ascending by bytes. The views stay valid until the next mount.
    std::vector<std::string_view> all_paths() const;
    void audit_lookup(std::string_view path, bool found, std::uint32_t number) const;

    const std::vector<VfsSource>& sources() const { return sources_; }
    std::size_t size() const { return index_.size(); }

  private:
    struct StagedKey {
        std::string key;
        VfsLocation location;
        std::uint64_t size;
    };
    // Adds one mount's keys all at once, or nothing when the ceiling would be passed.
    Result<std::uint32_t> commit_mount(VfsSourceKind kind, const std::filesystem::path& root,
                                       std::string_view mount_point, std::vector<StagedKey> staged);
    const VfsEntry* lookup(std::string_view path) const;
    Result<MountStats> mount_install_base_into(const std::filesystem::path& install,
                                               std::string_view mount_point);

    std::vector<VfsSource> sources_;
    std::unordered_map<std::string, VfsEntry> index_;
    std::uint32_t next_number_ = 1;
};

}  // namespace ks
