// The game log. Chunks from the stream readers and from `note` are cut at line feeds; a
// prefix goes in front of every piece that starts a line, and the line-start mark carries
// over between chunks, so a line that arrives in pieces gets one prefix. Each chunk is one
// write(2) of its own; only chunks that mention trouble pay for an fsync, so the lines before
// a crash reach the disk while ordinary logging stays cheap.
//
// Stream capture: the stream's descriptor is replaced by the write end of a pipe (dup2); a
// detached "game-log" thread reads the other end and hands each chunk to `write_line` and on
// to the previous descriptor. Closing puts the previous descriptor back and closes the pipe's
// write end, so the reader sees the end of its input after the last bytes; the reader tells
// that it ended through a small shared record that `close` waits on with a deadline.
#include "gamelog.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "native_fault.hpp"

namespace fs = std::filesystem;

namespace halvendor::gamelog {
namespace {

constexpr std::string_view kTroubleWords[] = {"error",  "panic",       "fatal",        "fault",
                                              "failed", "device lost", "out of memory"};

struct LogState {
    fs::path path;
    fs::path folder;
    std::chrono::steady_clock::time_point start;
    int fd = -1;
    bool line_start = true;
    bool default_folder = false;
    bool interactive = false;
};

std::mutex g_log_mutex;
std::optional<LogState> g_log;  // guarded by g_log_mutex
std::atomic<bool> g_default_failed{false};

// Where a captured stream went before; -1 when not captured.
std::atomic<int> g_original[3] = {-1, -1, -1};

struct ReaderDone {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
};

struct Capture {
    int stream_fd = -1;    // 1 or 2
    int previous_fd = -1;  // a duplicate of what the stream was before
    int pipe_write = -1;
    std::shared_ptr<ReaderDone> done;
};

std::mutex g_capture_mutex;
std::vector<Capture> g_captures;  // guarded by g_capture_mutex

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool mentions_trouble(std::string_view chunk) {
    std::string lower(chunk);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto w : kTroubleWords)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

bool usable(int fd) {
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

void restore(Capture& c) {
    std::fflush(c.stream_fd == 1 ? stdout : stderr);
    if (c.previous_fd >= 0) {
        ::dup2(c.previous_fd, c.stream_fd);
    } else {
        int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, c.stream_fd);
            ::close(null_fd);
        }
    }
    g_original[c.stream_fd].store(-1);
    ::close(c.pipe_write);
    // The previous descriptor stays open: a reader still draining may forward to it.
}

void reader_loop(int read_fd, int forward_fd, std::shared_ptr<ReaderDone> done) {
    pthread_setname_np(pthread_self(), "game-log");
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(read_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        write_line(std::string_view(buf, static_cast<std::size_t>(n)));
        if (forward_fd >= 0) write_all(forward_fd, buf, static_cast<std::size_t>(n));
    }
    ::close(read_fd);
    std::lock_guard lock(done->m);
    done->done = true;
    done->cv.notify_all();
}

void capture_one(int stream_fd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    int previous = usable(stream_fd) ? ::fcntl(stream_fd, F_DUPFD_CLOEXEC, 3) : -1;
    std::fflush(stream_fd == 1 ? stdout : stderr);
    if (::dup2(fds[1], stream_fd) < 0) {
        if (previous >= 0) ::close(previous);
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    Capture c{stream_fd, previous, fds[1], std::make_shared<ReaderDone>()};
    try {
        std::thread(reader_loop, fds[0], previous, c.done).detach();
    } catch (const std::system_error&) {
        // No reader: put the stream back so nothing blocks on a full pipe.
        restore(c);
        ::close(fds[0]);
        return;
    }
    g_original[stream_fd].store(previous);
    std::lock_guard lock(g_capture_mutex);
    g_captures.push_back(std::move(c));
}

}  // namespace

std::string line_prefix(double seconds) {
    return fmt::format("[+{:8.3f}s] ", seconds);
}

ks::Result<fs::path> open(const OpenRequest& request) {
    std::error_code ec;
    fs::create_directories(request.folder, ec);
    if (ec) return tl::unexpected(ks::KsError::from_io(ks::ErrorKind::Io, request.folder.string(), ec));
    logs::prune(request.folder, "halvendor-", ".log", 9);
    fs::path path = request.folder / fmt::format("halvendor-{}-{}.log", request.stamp, request.pid);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return tl::unexpected(ks::KsError::from_io(ks::ErrorKind::Io, path.string(),
                                                   std::error_code(errno, std::generic_category())));
    std::string head;
    for (const auto& l : request.start_lines) head += l + "\n";
    const char* p = head.data();
    std::size_t left = head.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            auto err = std::error_code(n < 0 ? errno : EIO, std::generic_category());
            ::close(fd);
            return tl::unexpected(ks::KsError::from_io(ks::ErrorKind::Io, path.string(), err));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    {
        std::lock_guard lock(g_log_mutex);
        if (g_log && g_log->fd >= 0) ::close(g_log->fd);
        g_log = LogState{path,
                         request.folder,
                         std::chrono::steady_clock::now(),
                         fd,
                         true,
                         request.default_folder,
                         request.interactive};
    }
    native_fault::set_log(request.folder, fd);
    return path;
}

void capture_streams() {
    capture_one(1);
    capture_one(2);
}

void write_line(std::string_view chunk) {
    std::lock_guard lock(g_log_mutex);
    if (!g_log || chunk.empty()) return;
    auto elapsed = std::chrono::steady_clock::now() - g_log->start;
    double secs = std::chrono::duration<double>(elapsed).count();
    std::string prefix = line_prefix(secs);
    std::string out;
    out.reserve(chunk.size() + 16);
    std::size_t pos = 0;
    while (pos < chunk.size()) {
        std::size_t nl = chunk.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? chunk.size() : nl + 1;
        if (g_log->line_start) out += prefix;
        out.append(chunk.substr(pos, end - pos));
        g_log->line_start = chunk[end - 1] == '\n';
        pos = end;
    }
    write_all(g_log->fd, out.data(), out.size());
    if (mentions_trouble(chunk)) ::fsync(g_log->fd);
}

void note(std::string_view text) {
    std::string copy(text);
    if (copy.empty() || copy.back() != '\n') copy += '\n';
    write_line(copy);
}

void close() {
    std::vector<Capture> captures;
    {
        std::lock_guard lock(g_capture_mutex);
        captures.swap(g_captures);
    }
    std::cout.flush();
    std::cerr.flush();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (auto& c : captures) {
        restore(c);
        std::unique_lock lock(c.done->m);
        c.done->cv.wait_until(lock, deadline, [&] { return c.done->done; });
    }
    std::lock_guard lock(g_log_mutex);
    if (g_log && g_log->fd >= 0) ::fsync(g_log->fd);
}

std::optional<fs::path> file_path() {
    std::lock_guard lock(g_log_mutex);
    if (!g_log) return std::nullopt;
    return g_log->path;
}

std::optional<fs::path> folder() {
    std::lock_guard lock(g_log_mutex);
    if (!g_log) return std::nullopt;
    return g_log->folder;
}

bool interactive() {
    std::lock_guard lock(g_log_mutex);
    return g_log && g_log->interactive;
}

void mark_default_folder_failed() {
    g_default_failed.store(true);
}
bool default_folder_failed() {
    return g_default_failed.load();
}

int original_fd(int stream_fd) {
    if (stream_fd < 0 || stream_fd > 2) return stream_fd;
    int fd = g_original[stream_fd].load();
    return fd >= 0 ? fd : stream_fd;
}

}  // namespace halvendor::gamelog

namespace halvendor::logs {

std::vector<fs::path> prune(const fs::path& folder, std::string_view prefix, std::string_view suffix,
                            std::size_t keep) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        if (!it->is_regular_file(sec)) continue;
        std::string name = it->path().filename().string();
        if (name.size() < prefix.size() + suffix.size()) continue;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    std::vector<fs::path> deleted;
    if (names.size() <= keep) return deleted;
    for (std::size_t i = 0; i < names.size() - keep; ++i) {
        fs::path p = folder / names[i];
        std::error_code rec;
        if (fs::remove(p, rec)) deleted.push_back(p);
    }
    return deleted;
}

}  // namespace halvendor::logs
