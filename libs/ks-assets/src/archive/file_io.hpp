// Small file helpers shared by the archive reader and the data sources: opening a file for
// reading by path, reads at the file position, positioned reads that fill a buffer completely,
// and the display text of a path.
//
// Every helper reports failures as the system's error text; nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ks::fileio {

// An owned FILE*, closed when the object goes away.
class File {
  public:
    File() = default;
    explicit File(std::FILE* f) : f_(f) {}
    File(File&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();
    std::FILE* get() const { return f_; }
    std::FILE* release() {
        std::FILE* f = f_;
        f_ = nullptr;
        return f;
    }
    explicit operator bool() const { return f_ != nullptr; }

  private:
    std::FILE* f_ = nullptr;
};

// The text for an errno value ("No such file or directory").
std::string errno_text(int err);
// The text used when a file ends before the wanted bytes arrived.
inline constexpr std::string_view kEarlyEnd = "unexpected end of file";

// Opens a file for binary reading; on failure `error` gets the system's text.
File open_read(const std::filesystem::path& path, std::string& error);
// The length of an open file; none (and `error`) when it cannot be measured or is a folder.
std::optional<std::uint64_t> file_length(std::FILE* f, std::string& error);
// Reads up to n bytes; the count read, 0 at the end of the file; none (and `error`) on failure.
std::optional<std::size_t> read_some(std::FILE* f, std::uint8_t* dst, std::size_t n, std::string& error);

// Positioned reads: they read at `offset` without using or moving the FILE's position, so any
// number of threads may read one open file at once.
// Reads up to n bytes; the count read, 0 at the end of the file; none (and `error`) on failure.
std::optional<std::size_t> read_some_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n,
                                        std::string& error);
// Fills exactly n bytes; false (and `error`, kEarlyEnd for a short file) otherwise.
bool read_exact_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n, std::string& error);

// A path as UTF-8 text, for messages and debug forms.
std::string path_text(const std::filesystem::path& path);
// A UTF-8 relative path as a file-system path.
std::filesystem::path to_path(std::string_view utf8);

}  // namespace ks::fileio
