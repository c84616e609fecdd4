// Fixture folders of installs and programs: a retail install (a game folder with "pak"), a
// converted game-data folder (with its install manifest), and small executable shell scripts
// that stand in for programs the code under test starts (they record their arguments).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ks::testsupport {

// dir/pak/ with one empty pak file; answers dir.
std::filesystem::path make_retail_install(const std::filesystem::path& dir);

// dir/halvendor-setup.json naming `install` (when not empty); answers dir.
std::filesystem::path make_converted_gamedata(const std::filesystem::path& dir, std::string_view install = "");

// An executable "#!/bin/sh" script at `path` with the given body.
void write_script(const std::filesystem::path& path, std::string_view body);

// A script that appends one line per run to `record`: its arguments joined by "|", then
// "cwd=" and its working folder.
void write_recording_script(const std::filesystem::path& path, const std::filesystem::path& record);

// Waits up to `seconds` for a file to exist and hold at least one line feed; answers its text.
std::string wait_for_file(const std::filesystem::path& path, double seconds);

}  // namespace ks::testsupport
