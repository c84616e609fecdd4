// The start sequence, in a fixed order: usable standard streams, the log folder decision from a
// pre-scan of the words, the game log with the capture of both streams, the crash hooks, then
// the dispatch on the parsed command line. Every failure that reaches here prints
// "halvendor: {error}" on standard error, goes into the log as a FATAL line, and ends the run
// with exit code 1.
#include "start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <fmt/format.h>

#include "clock_text.hpp"
#include "crash.hpp"
#include "gamelog.hpp"
#include "gpu_fatal.hpp"
#include "install.hpp"
#include "ks/assets/install/folder_tests.hpp"
#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/settings_file.hpp"
#include "ks/assets/text/debug_text.hpp"
#include "native_fault.hpp"
#include "switches.hpp"
#include "version.hpp"

namespace fs = std::filesystem;

namespace halvendor {
namespace {

constexpr std::string_view kToolNames[] = {"out",      "help",     "smoke",     "serve",
                                           "steps",    "frames",   "version",   "headless",
                                           "scenario", "metadata", "max-frames"};

bool usable(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// A program started without standard streams writes to the terminal it was started from when
// there is one (/dev/tty), else to /dev/null, so that no file opened later lands on 0, 1 or 2.
void ensure_streams() {
    bool out_ok = usable(1), err_ok = usable(2);
    if (!usable(0)) {
        int fd = ::open("/dev/null", O_RDONLY);
        if (fd > 0) {
            ::dup2(fd, 0);
            ::close(fd);
        }
    }
    if (out_ok && err_ok) return;
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY);
    if (fd < 0) fd = ::open("/dev/null", O_WRONLY);
    if (fd < 0) return;
    if (!out_ok) ::dup2(fd, 1);
    if (!err_ok) ::dup2(fd, 2);
    if (fd > 2) ::close(fd);
}

std::string system_line() {
    struct utsname u {};
    std::string machine = ::uname(&u) == 0 ? u.machine : "unknown";
    return fmt::format("system: linux {}", machine);
}

void print_err(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Opens the game log in `folder` and captures the streams; prints the "no game log" line on
// failure.
void open_game_log(const fs::path& folder, bool default_folder, bool interactive,
                   const std::vector<std::string>& words) {
    std::uint64_t now = unix_now();
    std::string stamp = utc_stamp(now);
    auto exe = ks::platform::running_program();
    gamelog::OpenRequest req;
    req.folder = folder;
    req.stamp = stamp;
    req.pid = static_cast<std::uint32_t>(::getpid());
    req.default_folder = default_folder;
    req.interactive = interactive;
    req.start_lines = {product_line(),
                       fmt::format("started: {} UTC", stamp),
                       system_line(),
                       fmt::format("exe: {}", exe ? exe->string() : "(unknown)"),
                       fmt::format("arguments: {}", debug_list(words)),
                       "-----"};
    auto opened = gamelog::open(req);
    if (!opened) {
        const auto& parts = opened.error().parts();
        print_err(fmt::format("halvendor: no game log (cannot write {}: {})\n", folder.string(),
                              parts.empty() ? opened.error().to_string() : parts.back()));
        if (default_folder) gamelog::mark_default_folder_failed();
        return;
    }
    gamelog::capture_streams();
}

ks::Result<void> unsupported(std::string_view what) {
    return ks::fail(ks::ErrorKind::Unsupported, "{}", what);
}

// Whether the options ask for a bounded capture run.
bool is_bounded_run(const cli::Options& o) {
    static constexpr std::string_view kCapture[] = {"object-mesh",
                                                    "object-texture",
                                                    "figure-mesh",
                                                    "figure-skin",
                                                    "figure-skeleton",
                                                    "figure-animation",
                                                    "figure-texture",
                                                    "terrain-texture",
                                                    "texture-root",
                                                    "tick",
                                                    "out",
                                                    "metadata",
                                                    "frames",
                                                    "steps",
                                                    "width",
                                                    "height",
                                                    "title"};
    if (o.has("headless") || o.has("placeholder")) return true;
    for (auto name : kCapture)
        if (o.value(name)) return true;
    return false;
}

ks::Result<void> dispatch(const std::vector<std::string>& words) {
    if (words.empty()) {
        if (install::hand_over_to_setup()) return {};
        auto found = install::find(std::nullopt, std::nullopt);
        if (!found) return tl::unexpected(found.error());
        static const std::vector<std::string> none;
        auto empty = cli::Options::parse(none);
        return game_start(*empty);
    }
    for (const auto& w : words) {
        if (w == "--version") {
            std::fputs((version_line() + "\n").c_str(), stdout);
            std::fflush(stdout);
            return {};
        }
    }
    auto options = cli::Options::parse(words);
    if (!options) return tl::unexpected(options.error());
    if (options->has("help")) {
        std::fputs(cli::usage_text().c_str(), stdout);
        std::fflush(stdout);
        return {};
    }
    if (const auto& cmd = options->command()) {
        if (*cmd == "run") return run_game(*options);
        if (*cmd == "play")
            return unsupported(
                "play: the live map view is not part of this build yet (it needs the renderer and "
                "the play session)");
        if (*cmd == "sheet")
            return unsupported(
                "sheet: review sheets are not part of this build yet (they need the renderer)");
        return ks::fail(ks::ErrorKind::Schema, "unknown command '{}'; known commands: run, play, sheet",
                        *cmd);
    }
    if (options->value("freegame")) return run_game(*options);
    bool bounded = is_bounded_run(*options);
    if (options->value("map") && !bounded)
        return unsupported(
            "--map: the live map view is not part of this build yet (it needs the renderer and the "
            "play session)");
    if (bounded)
        return unsupported("the bounded capture run is not part of this build yet (it needs the renderer)");
    return run_game(*options);
}

}  // namespace

PreScan pre_scan(std::span<const std::string> words) {
    PreScan p;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.rfind("--", 0) != 0) {
            if (!p.command) p.command = w;
            continue;
        }
        std::string_view body = std::string_view(w).substr(2);
        auto eq = body.find('=');
        std::string name(body.substr(0, eq));
        std::optional<std::string> value;
        if (eq != std::string_view::npos)
            value = std::string(body.substr(eq + 1));
        else if (cli::is_value_option(name) && i + 1 < words.size())
            value = words[++i];
        for (auto t : kToolNames)
            if (name == t) p.tool_run = true;
        if (name == "log-dir") {
            if (value && !value->empty())
                p.log_dir = value;
            else
                p.log_dir.reset();
        }
    }
    return p;
}

std::string debug_list(std::span<const std::string> words) {
    std::string out = "[";
    bool first = true;
    for (const auto& w : words) {
        if (!first) out += ", ";
        first = false;
        ks::unicode::append_debug_quoted(out, w);
    }
    return out + "]";
}

int program_main(int argc, char** argv) {
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    ensure_streams();
    switches::init_from_environment();
    // Output to a reader that went away must not end the program.
    ::signal(SIGPIPE, SIG_IGN);

    PreScan scan = pre_scan(words);
    std::optional<fs::path> folder;
    bool default_folder = false;
    if (scan.log_dir) {
        folder = fs::path(*scan.log_dir);
    } else if (auto env = switches::env("HALVENDOR_LOG_DIR")) {
        folder = fs::path(*env);
    } else if (!scan.tool_run && (!scan.command || *scan.command == "run")) {
        folder = ks::paths::log_dir(ks::install::exe_dir());
        default_folder = true;
    }
    if (folder) {
        open_game_log(*folder, default_folder, default_folder, words);
        crash::install_report_hook();
    }
    crash::remember_main_thread();
    crash::mark_event_thread();
    crash::install_terminate_handler();
    native_fault::install();

    auto result = dispatch(words);
    if (result) {
        std::cout.flush();
        gamelog::close();
        return 0;
    }
    std::string text = result.error().to_string();
    print_err(fmt::format("halvendor: {}\n", text));
    crash::show_start_failure(text);
    std::cout.flush();
    gamelog::close();
    return 1;
}

}  // namespace halvendor
