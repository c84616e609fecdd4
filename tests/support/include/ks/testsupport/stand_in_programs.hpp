// Stand-in programs for tests of code that starts other programs: small executable shell
// scripts (one records its arguments and working folder), and a wait for the file a detached
// stand-in writes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ks::testsupport {

// An executable "#!/bin/sh" script at `path` with the given body.
void write_script(const std::filesystem::path& path, std::string_view body);

// A script that appends one line per run to `record`: its arguments joined by "|", then
// "|cwd=" and its working folder.
void write_recording_script(const std::filesystem::path& path, const std::filesystem::path& record);

// Waits up to `seconds` for a file to exist and hold a line feed; answers its text ("" on time-out).
std::string wait_for_file(const std::filesystem::path& path, double seconds);

}  // namespace ks::testsupport
