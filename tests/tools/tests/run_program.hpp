// Runs a program with arguments (no shell) and collects its exit code, stdout and stderr.
#pragma once

#include <string>
#include <vector>

namespace ks::testsupport {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace ks::testsupport
