// Data sources: places that game files are read from by relative path.
//
// `DataSource` is one mounted source (a loose folder or an opened .hvpak archive); `SourceSet`
// asks an ordered list of them and answers from the first that serves a path. `PackReader` is a
// package whose files are listed and read by name (an archive mounted with a stripped prefix,
// or a mod package); the virtual file index mounts packages through it.
//
// Missing files are answers here, not errors: none, false or an empty list. Paths are used as
// given (no lower-casing), except for an archive's own name look-up. A loose folder serves only
// files inside its root: absolute paths and ".." parts that climb above it are answered as missing.
//
// Every source is read-only after construction and may be used from any number of threads at
// once; a SourceSet is filled by its owner before it is shared, then only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ks/assets/archive/archive.hpp"
#include "ks/assets/error.hpp"

namespace ks {

class DataSource {
public:
    virtual ~DataSource() = default;
    // Debug form, e.g. LooseFolder { root: "/x" }.
    virtual void fmt(std::string& out) const = 0;
    virtual std::optional<ByteBuf> read(std::string_view path) const = 0;
    virtual bool contains(std::string_view path) const = 0;
    // At most `max` leading bytes of the file (an empty value for max 0), or none.
    virtual std::optional<ByteBuf> read_prefix(std::string_view path, std::uint64_t max) const = 0;
    virtual std::vector<std::string> list(std::string_view dir) const = 0;
    // "folder {root}" or "archive {path}", for messages and the read audit.
    virtual std::string describe() const = 0;
};
using DataSourcePtr = std::shared_ptr<const DataSource>;

class LooseFolder final : public DataSource {
public:
    explicit LooseFolder(std::filesystem::path root) : root_(std::move(root)) {}
    void fmt(std::string& out) const override;
    std::optional<ByteBuf> read(std::string_view path) const override;
    bool contains(std::string_view path) const override;
    std::optional<ByteBuf> read_prefix(std::string_view path, std::uint64_t max) const override;
    // Files below dir (down to 4 folder levels), names relative to the root, sorted by bytes.
    std::vector<std::string> list(std::string_view dir) const override;
    std::string describe() const override;
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

class ArchiveSource final : public DataSource {
public:
    explicit ArchiveSource(Archive archive) : archive_(std::move(archive)) {}
    void fmt(std::string& out) const override;
    // A name the archive does not hold answers none silently. An entry it holds but cannot
    // deliver (corrupt, malformed, or the archive file can no longer be opened) logs
    // "kestrivane: gamedata: archive entry '{}' unusable ({}); reading the loose file" on stderr
    // and answers none, so a SourceSet falls back to its next source visibly, never silently.
    std::optional<ByteBuf> read(std::string_view path) const override;
    bool contains(std::string_view path) const override;
    // An unverified sniff of a stored entry's first bytes (no CRC check); none for Zstandard.
    std::optional<ByteBuf> read_prefix(std::string_view path, std::uint64_t max) const override;
    // Entry names beginning with the text as given (byte comparison), in entry order.
    std::vector<std::string> list(std::string_view prefix) const override;
    std::string describe() const override;
    const Archive& archive() const { return archive_; }

private:
    Archive archive_;
};

class PackReader {
public:
    virtual ~PackReader() = default;
    virtual void fmt(std::string& out) const = 0;
    // (name, size) per file of the package.
    virtual std::vector<std::pair<std::string, std::uint64_t>> file_names() const = 0;
    virtual Result<ByteBuf> read(std::string_view name) const = 0;
};
using PackReaderPtr = std::shared_ptr<const PackReader>;

// An archive as a package: the entries whose names begin with `strip`, named without it.
class FolderPackSource final : public PackReader {
public:
    FolderPackSource(Archive archive, std::string strip) : archive_(std::move(archive)), strip_(std::move(strip)) {}
    void fmt(std::string& out) const override;
    std::vector<std::pair<std::string, std::uint64_t>> file_names() const override;
    Result<ByteBuf> read(std::string_view name) const override;
    const Archive& archive() const { return archive_; }
    const std::string& strip() const { return strip_; }

private:
    Archive archive_;
    std::string strip_;
};

class SourceSet {
public:
    void push(DataSourcePtr source) { sources_.push_back(std::move(source)); }
    std::optional<ByteBuf> find(std::string_view path) const;
    bool contains(std::string_view path) const;
    // The names of all sources, sorted by bytes, duplicates dropped. Not audited.
    std::vector<std::string> list(std::string_view dir) const;
    // Asks only the first source that contains the path.
    std::optional<ByteBuf> read_prefix(std::string_view path, std::uint64_t max) const;
    const std::vector<DataSourcePtr>& sources() const { return sources_; }

private:
    std::vector<DataSourcePtr> sources_;
};

}  // namespace ks
