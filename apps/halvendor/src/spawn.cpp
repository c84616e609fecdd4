// posix_spawn with file actions for the streams. A detached child is started through an
// intermediate child: posix_spawn cannot set a new session portably (POSIX_SPAWN_SETSID is a
// recent addition), so we fork, call setsid, redirect the streams to /dev/null and exec;
// the intermediate is reaped at once, so the real child belongs to init and is never waited for.
// Zombies of non-detached children are the caller's to reap through the answered process id.
#include "spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "gamelog.hpp"
#include "switches.hpp"

namespace halvendor::spawn {
namespace {

struct Argv {
    std::vector<std::string> storage;
    std::vector<char*> ptrs;
    explicit Argv(std::vector<std::string> items) : storage(std::move(items)) {
        for (auto& s : storage) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    char** data() { return ptrs.data(); }
};

Argv make_argv(const Request& r) {
    std::vector<std::string> items{r.program.string()};
    items.insert(items.end(), r.args.begin(), r.args.end());
    return Argv(std::move(items));
}

std::string error_text(int err) {
    return std::strerror(err);
}

bool uses_path(const Request& r) {
    return r.program.string().find('/') == std::string::npos;
}

// Spawns with the given stream descriptors (-1 keeps the parent's original stream).
tl::expected<int, std::string> spawn_with(const Request& r, int in_fd, int out_fd, int err_fd) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int fds[3] = {in_fd, out_fd >= 0 ? out_fd : gamelog::original_fd(1),
                  err_fd >= 0 ? err_fd : gamelog::original_fd(2)};
    for (int i = 0; i < 3; ++i)
        if (fds[i] >= 0 && fds[i] != i) posix_spawn_file_actions_adddup2(&fa, fds[i], i);
    if (r.working_dir) posix_spawn_file_actions_addchdir_np(&fa, r.working_dir->c_str());
    Argv argv = make_argv(r);
    Argv envp(switches::child_environment());
    pid_t pid = -1;
    int rc = uses_path(r) ? posix_spawnp(&pid, r.program.c_str(), &fa, nullptr, argv.data(), envp.data())
                          : posix_spawn(&pid, r.program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return tl::unexpected(error_text(rc));
    return static_cast<int>(pid);
}

// PATH lookup done in the parent: after fork only async-signal-safe calls may run.
std::optional<std::string> resolve_program(const Request& r) {
    if (!uses_path(r)) return r.program.string();
    auto path = switches::env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find(':', pos);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(pos, end - pos);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + r.program.string();
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        pos = end + 1;
    }
    return std::nullopt;
}

tl::expected<int, std::string> start_detached(const Request& r) {
    auto program = resolve_program(r);
    if (!program) return tl::unexpected(error_text(ENOENT));
    Argv argv = make_argv(r);
    Argv envp(switches::child_environment());
    // The exec result travels back through a close-on-exec pipe: nothing read means success.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return tl::unexpected(error_text(errno));
    pid_t mid = ::fork();
    if (mid < 0) {
        int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return tl::unexpected(error_text(err));
    }
    if (mid == 0) {
        ::setsid();
        pid_t child = ::fork();
        if (child != 0) ::_exit(child < 0 ? 1 : 0);
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            ::dup2(null_fd, 0);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            if (null_fd > 2) ::close(null_fd);
        }
        int err = 0;
        if (r.working_dir && ::chdir(r.working_dir->c_str()) != 0) err = errno;
        if (err == 0) {
            ::execve(program->c_str(), argv.data(), envp.data());
            err = errno;
        }
        [[maybe_unused]] auto n = ::write(report[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof err) && err != 0) return tl::unexpected(error_text(err));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return tl::unexpected(std::string("fork failed"));
    return 0;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

tl::expected<int, std::string> start(const Request& request) {
    if (request.detached) return start_detached(request);
    return spawn_with(request, -1, -1, -1);
}

InputRun run_with_input(const Request& request, std::string_view input) {
    InputRun run;
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        run.error = error_text(errno);
        return run;
    }
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    auto pid = spawn_with(request, in[0], null_fd, null_fd);
    ::close(in[0]);
    if (null_fd >= 0) ::close(null_fd);
    if (!pid) {
        ::close(in[1]);
        run.error = pid.error();
        return run;
    }
    run.started = true;
    // A child that exits early must not kill us with SIGPIPE: ignore it for this write.
    struct sigaction ign {
    }, old{};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    const char* p = input.data();
    std::size_t left = input.size();
    while (left > 0) {
        ssize_t n = ::write(in[1], p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            run.error = error_text(errno);
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(in[1]);
    ::sigaction(SIGPIPE, &old, nullptr);
    run.status = wait_for(*pid);
    return run;
}

tl::expected<Captured, std::string> run_capture(const Request& request) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return tl::unexpected(error_text(errno));
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto pid = spawn_with(request, null_fd, out[1], null_fd);
    ::close(out[1]);
    if (null_fd >= 0) ::close(null_fd);
    if (!pid) {
        ::close(out[0]);
        return tl::unexpected(pid.error());
    }
    Captured c;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        c.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    c.status = wait_for(*pid);
    return c;
}

}  // namespace halvendor::spawn
