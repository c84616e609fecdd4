// Runs a program as a child process with a clean environment (PATH, a fake HOME and the given
// variables only), its output collected into files; for the tests that start the real program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ks/testsupport/bytes.hpp"

namespace halvendor::testing {

struct ChildResult {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Starts the program without waiting: standard output and error go to `out_file` and
// `err_file`. Answers the child's process id, or -1 when it could not be started.
inline pid_t start_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& home, const std::map<std::string, std::string>& env,
                         const std::filesystem::path& cwd, const std::filesystem::path& out_file,
                         const std::filesystem::path& err_file) {
    namespace fs = std::filesystem;
    fs::create_directories(home);
    std::vector<std::string> argv_s{program.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::map<std::string, std::string> vars = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                               {"HOME", home.string()}};
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> env_s;
    for (const auto& [k, v] : vars) env_s.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

inline ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const std::filesystem::path& home,
                             const std::map<std::string, std::string>& env = {},
                             const std::filesystem::path& cwd = {}) {
    const std::filesystem::path out_file = home / ".child-out", err_file = home / ".child-err";
    ChildResult r;
    const pid_t pid = start_child(program, args, home, env, cwd, out_file, err_file);
    if (pid < 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    auto o = ks::testsupport::read_file(out_file);
    auto e = ks::testsupport::read_file(err_file);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir, std::string_view prefix,
                                                   std::string_view suffix) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix)) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string text_of(const std::filesystem::path& p) {
    auto b = ks::testsupport::read_file(p);
    return std::string(b.begin(), b.end());
}

}  // namespace halvendor::testing
