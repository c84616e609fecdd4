#include "ks/testsupport/bytes.hpp"

#include <bit>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "ks/assets/install/switches.hpp"

namespace ks::testsupport {

namespace fs = std::filesystem;

ByteWriter& ByteWriter::u8(std::uint8_t v) {
    out_.push_back(v);
    return *this;
}
ByteWriter& ByteWriter::u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}
ByteWriter& ByteWriter::u16be(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
    return *this;
}
ByteWriter& ByteWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
ByteWriter& ByteWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}
ByteWriter& ByteWriter::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
ByteWriter& ByteWriter::bytes(std::span<const std::uint8_t> b) {
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
}
ByteWriter& ByteWriter::text(std::string_view s) {
    out_.insert(out_.end(), s.begin(), s.end());
    return *this;
}
ByteWriter& ByteWriter::zeros(std::size_t n) {
    out_.insert(out_.end(), n, 0);
    return *this;
}
void ByteWriter::patch_u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
void ByteWriter::patch_u64(std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

ByteVec to_bytes(std::string_view s) { return ByteVec(s.begin(), s.end()); }
std::string to_string(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path.string());
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void write_file(const fs::path& path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
ByteVec read_file(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path.string());
    return ByteVec(std::istreambuf_iterator<char>(f), {});
}

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() / ("ks-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    if (value)
        ::setenv(name_.c_str(), value, 1);
    else
        ::unsetenv(name_.c_str());
    table_old_ = ks::switches::env_raw(name_);
    ks::switches::publish(name_, value ? std::optional<std::string>(value) : std::nullopt);
}
ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
    ks::switches::publish(name_, table_old_);
}

}  // namespace ks::testsupport
