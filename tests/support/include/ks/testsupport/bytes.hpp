// Little helpers for building fixture bytes and files in tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ks::testsupport {

using ByteVec = std::vector<std::uint8_t>;

// Appends little-endian fields to a byte vector; `patch_*` rewrites a field already written.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t v);
    ByteWriter& u16(std::uint16_t v);
    ByteWriter& u16be(std::uint16_t v);
    ByteWriter& u32(std::uint32_t v);
    ByteWriter& u64(std::uint64_t v);
    ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    ByteWriter& f32(float v);
    ByteWriter& bytes(std::span<const std::uint8_t> b);
    ByteWriter& text(std::string_view s);  // the bytes of s, no terminator
    ByteWriter& zeros(std::size_t n);
    void patch_u32(std::size_t at, std::uint32_t v);
    void patch_u64(std::size_t at, std::uint64_t v);
    std::size_t size() const { return out_.size(); }
    ByteVec& vec() { return out_; }
    ByteVec take() { return std::move(out_); }

private:
    ByteVec out_;
};

ByteVec to_bytes(std::string_view s);
std::string to_string(std::span<const std::uint8_t> b);

// Writes bytes to a file, creating parent folders.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);
ByteVec read_file(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes out of scope (also when a test fails).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the scope, in the process environment and in the switch
// table (ks/assets/install/switches.hpp) that the code reads, and restores both afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);  // nullptr unsets
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
    std::optional<std::string> table_old_;
};

}  // namespace ks::testsupport
