// Stand-in programs for start-up tests.
#include "ks/testsupport/stand_in_programs.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "ks/testsupport/bytes.hpp"

namespace fs = std::filesystem;

namespace ks::testsupport {

void write_script(const fs::path& path, std::string_view body) {
    write_file(path, std::string_view(fmt::format("#!/bin/sh\n{}\n", body)));
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
}

void write_recording_script(const fs::path& path, const fs::path& record) {
    write_script(path, fmt::format("IFS='|'\necho \"$*|cwd=$(pwd)\" >> '{}'", record.string()));
}

std::string wait_for_file(const fs::path& path, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::error_code ec;
        if (fs::exists(path, ec)) {
            auto bytes = read_file(path);
            std::string text(bytes.begin(), bytes.end());
            if (text.find('\n') != std::string::npos) return text;
        }
        if (std::chrono::steady_clock::now() > until) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace ks::testsupport
