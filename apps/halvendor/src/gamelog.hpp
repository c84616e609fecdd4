// The game log: one text file per game run into which everything the program prints on
// standard output and standard error lands, each line stamped "[+   1.234s] " with the
// seconds since the log opened. Also `logs::prune`, which keeps a folder's newest files of a
// name pattern.
//
// One process-wide log state behind a mutex: `open` fills it once on the main thread at start;
// `write_line`, `note`, `line` may be called from any thread; `capture_streams` starts the two
// "game-log" reader threads; `close` (main thread, end of the run) ends the capture and flushes.
// Every operation does nothing when the run keeps no log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/error.hpp"

namespace halvendor::gamelog {

struct OpenRequest {
    std::filesystem::path folder;
    std::vector<std::string> start_lines;  // written at the top, each followed by a line feed
    std::string stamp;                     // "YYYYMMDD-HHMMSS"
    std::uint32_t pid = 0;
    bool default_folder = false;  // the per-user folder chosen by start-up itself
    bool interactive = false;     // the run plays the game and chose the default folder
};

// Prunes the folder to nine older logs, creates "halvendor-{stamp}-{pid}.log", writes the start
// lines and makes it the process's game log. On failure nothing is kept open.
ks::Result<std::filesystem::path> open(const OpenRequest& request);

// Sends standard output, then standard error, through pipes into the log (and on to where
// they went before). A stream whose pipe or handle swap fails stays as it was.
void capture_streams();

// Appends a chunk (any length, any number of lines) with prefixes at line starts; flushes the
// file to disk when the chunk mentions trouble ("error", "panic", "fatal", ...).
void write_line(std::string_view chunk);
// One message straight into the log; a line feed is added when missing.
void note(std::string_view text);
inline void line(std::string_view text) {
    note(text);
}

// Ends the capture (waiting at most 2 seconds for the readers) and flushes the log.
void close();

std::optional<std::filesystem::path> file_path();
std::optional<std::filesystem::path> folder();
bool interactive();

// Set when start-up chose the default folder in an interactive run and the log failed to open.
void mark_default_folder_failed();
bool default_folder_failed();

// The file descriptor that standard error wrote to before the capture (2 without a capture).
// Used by the native fault handler and by child programs that should not write into the pipe.
int original_fd(int stream_fd);

// The "[+   0.500s] " prefix for a duration in seconds.
std::string line_prefix(double seconds);

}  // namespace halvendor::gamelog

namespace halvendor::logs {

// Deletes all but the `keep` newest regular files named prefix...suffix (newest by name order);
// answers the deleted paths. A folder that cannot be listed gives an empty answer.
std::vector<std::filesystem::path> prune(const std::filesystem::path& folder, std::string_view prefix,
                                         std::string_view suffix, std::size_t keep);

}  // namespace halvendor::logs
