#include "ks/testsupport/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport {

ChildRun run_with_environment(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& environment) {
    TempDir dir;
    const std::string out_path = (dir / "out").string();
    const std::string err_path = (dir / "err").string();
    std::vector<std::string> argv_s{program}, env_s;
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    for (const auto& [k, v] : environment) env_s.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : env_s) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ChildRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = to_string(read_file(out_path));
    run.err = to_string(read_file(err_path));
    return run;
}

}  // namespace ks::testsupport
