// The game program's start: console, game log, crash hooks, then the command dispatch.
// `program_main` is what main() calls; everything runs on the process's first thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli.hpp"
#include "ks/assets/error.hpp"

namespace halvendor {

// What start-up learns from the words before the full parse.
struct PreScan {
    std::optional<std::string> log_dir;  // the last --log-dir with a non-empty value
    bool tool_run = false;               // a tool option (--headless, --frames, --help, ...) was seen
    std::optional<std::string> command;  // the first positional word
};
PreScan pre_scan(std::span<const std::string> words);

// The words as a debug list: ["a", "b \"c\""].
std::string debug_list(std::span<const std::string> words);

// Finds the install (the --install and --config values) and starts the game.
ks::Result<void> run_game(const cli::Options& options);

// The game itself for the parsed options.
ks::Result<void> game_start(const cli::Options& options);

int program_main(int argc, char** argv);

}  // namespace halvendor
