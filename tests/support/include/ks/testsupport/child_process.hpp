// Runs a program as a child process with exactly the given environment (nothing inherited) and
// collects its exit code, standard output and standard error; for tests of switches read once per process.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ks::testsupport {

struct ChildRun {
    int exit_code = -1;  // -1 when it could not start or ended by a signal
    std::string out;
    std::string err;  // its standard error stream
};

ChildRun run_with_environment(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& environment);

}  // namespace ks::testsupport
