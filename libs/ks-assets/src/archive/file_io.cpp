// Thin wrappers over stdio, and positioned reads with 64-bit offsets (pread, or ReadFile with
// an offset on Windows) that never touch a file position, so concurrent readers may share one
// open file.
#include "file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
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

std::optional<std::size_t> read_some_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n,
                                        std::string& error) {
    if (n == 0) return 0;
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        error = errno_text(EINVAL);
        return std::nullopt;
    }
    // One call reads at most 1 GiB; callers loop for more.
    const std::size_t want = std::min<std::size_t>(n, std::size_t{1} << 30);
#ifdef _WIN32
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(f)));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(h, dst, static_cast<DWORD>(want), &got, &at)) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_HANDLE_EOF) return 0;
        error = std::system_category().message(static_cast<int>(e));
        return std::nullopt;
    }
    return static_cast<std::size_t>(got);
#else
    while (true) {
        const ssize_t got = ::pread(::fileno(f), dst, want, static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno == EINTR) continue;
        error = errno_text(errno);
        return std::nullopt;
    }
#endif
}

bool read_exact_at(std::FILE* f, std::uint64_t offset, std::uint8_t* dst, std::size_t n, std::string& error) {
    std::size_t done = 0;
    while (done < n) {
        auto got = read_some_at(f, offset + done, dst + done, n - done, error);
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
