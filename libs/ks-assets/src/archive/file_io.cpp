// Thin wrappers over stdio with 64-bit offsets. Each read opens its own FILE, so concurrent
// readers of one archive or folder never share a file position.
#include "file_io.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ks::fileio {

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        if (f_) std::fclose(f_);
        f_ = o.f_;
        o.f_ = nullptr;
    }
    return *this;
}

File::~File() {
    if (f_) std::fclose(f_);
}

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

File open_read(const std::filesystem::path& path, std::string& error) {
#ifdef _WIN32
    errno = 0;
    std::FILE* f = ::_wfopen(path.c_str(), L"rb");
    if (!f) error = errno_text(errno ? errno : ENOENT);
    return File(f);
#else
    // Opened without blocking, so that a pipe or device among the game files can neither stall
    // the open nor feed an endless read: only regular files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno_text(errno);
        return File();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno_text(errno);
        ::close(fd);
        return File();
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string("not a regular file");
        ::close(fd);
        return File();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        error = errno_text(errno);
        ::close(fd);
    }
    return File(f);
#endif
}

std::optional<std::uint64_t> file_length(std::FILE* f, std::string& error) {
#ifdef _WIN32
    struct _stat64 st {};
    if (::_fstat64(::_fileno(f), &st) != 0) {
#else
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0) {
#endif
        error = errno_text(errno);
        return std::nullopt;
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
        error = errno_text(EISDIR);
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

bool seek(std::FILE* f, std::uint64_t offset, std::string& error) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        error = errno_text(EINVAL);
        return false;
    }
#ifdef _WIN32
    int rc = ::_fseeki64(f, static_cast<__int64>(offset), SEEK_SET);
#else
    int rc = ::fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (rc != 0) {
        error = errno_text(errno);
        return false;
    }
    return true;
}

std::optional<std::size_t> read_some(std::FILE* f, std::uint8_t* dst, std::size_t n, std::string& error) {
    if (n == 0) return 0;
    errno = 0;
    std::size_t got = std::fread(dst, 1, n, f);
    if (got == 0 && std::ferror(f)) {
        error = errno_text(errno ? errno : EIO);
        std::clearerr(f);
        return std::nullopt;
    }
    return got;
}

bool read_exact(std::FILE* f, std::uint8_t* dst, std::size_t n, std::string& error) {
    std::size_t done = 0;
    while (done < n) {
        auto got = read_some(f, dst + done, n - done, error);
        if (!got) return false;
        if (*got == 0) {
            error = std::string(kEarlyEnd);
            return false;
        }
        done += *got;
    }
    return true;
}

std::string path_text(const std::filesystem::path& path) {
    auto u = path.u8string();
    return std::string(u.begin(), u.end());
}

std::filesystem::path to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace ks::fileio
