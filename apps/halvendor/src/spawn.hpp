// Starting child programs: always from an argument vector (posix_spawn), never through a shell,
// with the environment of the switch table (switches.hpp).
//
// Any thread may start a child; the calls block only while the child is created (or, for
// `run_with_input` / `run_capture`, until it ends).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/error.hpp"

namespace halvendor::spawn {

struct Request {
    std::filesystem::path program;  // a path; looked up in PATH when it holds no "/"
    std::vector<std::string> args;  // without the program itself
    std::optional<std::filesystem::path> working_dir;
    // Detached: a new session, /dev/null as its three streams, never waited for.
    bool detached = false;
};

// Starts the child and answers its process id, or the system's error text. A child that is not
// detached keeps this process's streams as they were before the game log captured them.
tl::expected<int, std::string> start(const Request& request);

// Runs the child to its end with `input` on its standard input.
struct InputRun {
    bool started = false;  // false: the program could not be started (`error` says why)
    int status = -1;       // exit status, -1 when it did not exit normally
    std::string error;     // why starting, writing the input or waiting failed; empty on success
};
InputRun run_with_input(const Request& request, std::string_view input);

// Runs the child to its end and collects its standard output (errors discarded).
struct Captured {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string output;
};
tl::expected<Captured, std::string> run_capture(const Request& request);

}  // namespace halvendor::spawn
