// Internal errors, crash reports and the error boxes. The hook chain is one process-wide slot holding a
// std::function; installing a hook takes the old one and keeps it inside the new one, so the
// chain is just nested calls ending in the default hook that prints the standard message.
// A hook runs on the failing thread before it unwinds, which is why the crash report can name
// that thread and capture its backtrace.
#include "crash.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include <SDL_error.h>
#include <SDL_messagebox.h>
#include <fmt/format.h>

#include "clock_text.hpp"
#include "gamelog.hpp"
#include "native_fault.hpp"
#include "switches.hpp"
#include "version.hpp"

namespace fs = std::filesystem;

namespace halvendor::crash {
namespace {

std::mutex g_hook_mutex;
PanicHook g_hook;  // guarded by g_hook_mutex; empty means the default hook

std::mutex g_main_mutex;
std::optional<std::thread::id> g_main_thread;
std::string g_main_comm;  // the name new threads inherit from the main thread

std::mutex g_report_mutex;
std::optional<fs::path> g_current_report;

std::mutex g_fallback_mutex;
std::optional<fs::path> g_fallback;

std::atomic<bool> g_box_shown{false};

void default_hook(const PanicInfo& info) {
    std::string text = fmt::format("thread '{}' panicked at {}:\n{}\n", info.thread, info.location,
                                   info.message.value_or("(a panic with no text)"));
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

PanicHook current_hook() {
    std::lock_guard lock(g_hook_mutex);
    if (g_hook) return g_hook;
    return default_hook;
}

void run_hooks(const PanicInfo& info) {
    // A panic inside a hook must not recurse forever: the inner one only prints.
    static thread_local int depth = 0;
    if (depth > 0) {
        default_hook(info);
        return;
    }
    ++depth;
    try {
        current_hook()(info);
    } catch (...) {
    }
    --depth;
}

std::string backtrace_text() {
    void* frames[64];
    int n = ::backtrace(frames, 64);
    std::string out;
    char** symbols = ::backtrace_symbols(frames, n);
    for (int i = 0; i < n; ++i) {
        out += fmt::format("  {:2}: {}\n", i, symbols ? symbols[i] : fmt::format("{}", frames[i]));
    }
    std::free(symbols);
    return out;
}

void report_hook(const PanicHook& previous, const PanicInfo& info) {
    std::string message = info.message.value_or("(a panic with no text)");
    gamelog::line(fmt::format("FATAL: panic on thread '{}': {} at {}", info.thread, message, info.location));
    auto folder = gamelog::folder();
    auto log = gamelog::file_path();
    std::optional<fs::path> report;
    if (folder) {
        std::string text = fmt::format(
            "{} crash report\ntime: {} UTC\nthread: {}\npanic: {}\nat: {}\ngame log: {}\n\nbacktrace:\n{}",
            product_line(), utc_stamp(unix_now()), info.thread, message, info.location,
            log ? log->string() : "(none)", backtrace_text());
        std::optional<fs::path> earlier = current_report();
        std::error_code ec;
        if (earlier && earlier->parent_path() == *folder && fs::is_regular_file(*earlier, ec)) {
            int fd = ::open(earlier->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0) {
                std::string sep = "\n" + text;
                bool ok = ::write(fd, sep.data(), sep.size()) == static_cast<ssize_t>(sep.size());
                ::fsync(fd);
                ::close(fd);
                if (ok) report = earlier;
            }
        } else if (auto written =
                       write_report(*folder, unix_now(), static_cast<std::uint32_t>(::getpid()), text)) {
            report = *written;
        }
        if (report) {
            gamelog::line(fmt::format("FATAL: crash report: {}", report->string()));
            std::lock_guard lock(g_report_mutex);
            g_current_report = report;
        }
    }
    if (previous) previous(info);
    show_error("Halvendor - error", internal_error_text(message, report, log, std::nullopt));
}

[[noreturn]] void on_terminate() {
    static std::atomic<bool> once{false};
    if (!once.exchange(true)) {
        PanicInfo info{std::nullopt, "(unknown)", current_thread_name()};
        bool report = true;
        if (auto e = std::current_exception()) {
            try {
                std::rethrow_exception(e);
            } catch (const InternalError&) {
                report = false;  // reported when it was raised
            } catch (const std::exception& ex) {
                info.message = fmt::format("uncaught exception: {}", ex.what());
            } catch (...) {
                info.message = "uncaught exception of an unknown type";
            }
        } else {
            info.message = "std::terminate was called";
        }
        if (report) run_hooks(info);
    }
    std::abort();
}

std::string safe_label(std::string_view label) {
    std::string out;
    for (char c : label) {
        if (std::string_view("\"*/:<>?\\|~").find(c) != std::string_view::npos) continue;
        out += c;
    }
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!out.empty() && is_space(out.back())) out.pop_back();
    std::size_t start = 0;
    while (start < out.size() && is_space(out[start])) ++start;
    return out.substr(start);
}

}  // namespace

PanicHook take_panic_hook() {
    std::lock_guard lock(g_hook_mutex);
    PanicHook old = g_hook ? std::move(g_hook) : PanicHook(default_hook);
    g_hook = nullptr;
    return old;
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

void panic(std::string message, SourceLocation where) {
    PanicInfo info{message, fmt::format("{}:{}:{}", where.file, where.line, where.column),
                   current_thread_name()};
    run_hooks(info);
    throw InternalError(message);
}

void install_terminate_handler() {
    std::set_terminate(on_terminate);
}

void install_report_hook() {
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous](const PanicInfo& info) { report_hook(previous, info); });
}

void remember_main_thread() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(g_main_mutex);
    g_main_thread = std::this_thread::get_id();
    g_main_comm = name;
}

std::string current_thread_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(g_main_mutex);
    if (g_main_thread && *g_main_thread == std::this_thread::get_id()) return "main";
    // A thread that was never named carries the name it inherited from the main thread.
    if (name[0] == '\0' || (g_main_thread && g_main_comm == name)) return "unnamed";
    return name;
}

bool dialogs_allowed() {
    if (!gamelog::interactive() && !gamelog::default_folder_failed()) return false;
    auto v = switches::env_raw("HALVENDOR_NO_DIALOG");
    return !(v && *v == "1");
}

bool display_available() {
    return switches::env("DISPLAY") || switches::env("WAYLAND_DISPLAY");
}

bool show_error(std::string_view caption, std::string_view body) {
    if (!dialogs_allowed()) return false;
    if (g_box_shown.exchange(true)) return false;
    // Without a display (or when the box cannot open) the report and the game log carry the text.
    if (display_available()) {
        const std::string c(caption), b(body);
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, c.c_str(), b.c_str(), nullptr) != 0)
            gamelog::line(fmt::format("dialog: the box \"{}\" cannot be shown: {}", c, SDL_GetError()));
    }
    return true;
}

bool ask_yes_no(std::string_view caption, std::string_view body) {
    // Without a box the question answers No, as it does when dialogs are not allowed.
    if (!dialogs_allowed() || !display_available()) return false;
    enum : int { kNo = 0, kYes = 1 };
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
    };
    const std::string c(caption), b(body);
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.title = c.c_str();
    box.message = b.c_str();
    box.numbuttons = 2;
    box.buttons = buttons;
    int chosen = kNo;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        gamelog::line(fmt::format("dialog: the question \"{}\" cannot be shown ({}); the answer is No", c,
                                  SDL_GetError()));
        return false;
    }
    return chosen == kYes;
}

void show_start_failure(std::string_view error_text) {
    gamelog::line(fmt::format("FATAL: {}", error_text));
    std::string body = fmt::format("Halvendor could not start.\n\n{}\n", error_text);
    if (auto log = gamelog::file_path()) body += fmt::format("\nThe game log is:\n{}\n", log->string());
    show_error("Halvendor - cannot start", body);
}

std::string files_note(const std::optional<fs::path>& report, const std::optional<fs::path>& log) {
    if (!report && !log) return "";
    std::string out;
    if (report) out += fmt::format("\nThe error report was saved to:\n{}\n", report->string());
    if (log) out += fmt::format("\nThe game log is:\n{}\n", log->string());
    out += "\nPlease send these files when you report the problem.\n";
    return out;
}

std::string outcome_note(const std::optional<SaveOutcome>& outcome) {
    if (!outcome) return "\nYour saves were not touched.\n";
    if (auto* s = std::get_if<SavedTo>(&*outcome))
        return fmt::format("\nYour game was saved as:\n{}\n(your other saves were not touched)\n",
                           s->path.string());
    return fmt::format(
        "\nYour game could not be saved automatically ({}). Your other saves were not touched.\n",
        std::get<SaveFailed>(*outcome).error);
}

std::string internal_error_text(std::string_view message, const std::optional<fs::path>& report,
                                const std::optional<fs::path>& log,
                                const std::optional<SaveOutcome>& outcome) {
    std::string_view first = message.substr(0, message.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    std::string out = fmt::format("Halvendor has stopped because of an internal error.\n\n{}\n", first);
    out += files_note(report, log);
    out += outcome_note(outcome);
    return out;
}

ks::Result<fs::path> write_report(const fs::path& folder, std::uint64_t seconds, std::uint32_t pid,
                                  std::string_view text) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return tl::unexpected(ks::KsError::from_io(ks::ErrorKind::Io, folder.string(), ec));
    fs::path path = folder / fmt::format("crash-{}-{}.txt", utc_stamp(seconds), pid);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    auto io_error = [&] {
        return tl::unexpected(ks::KsError::from_io(ks::ErrorKind::Io, path.string(),
                                                   std::error_code(errno, std::generic_category())));
    };
    if (fd < 0) return io_error();
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            auto err = io_error();
            ::close(fd);
            return err;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) {
        auto err = io_error();
        ::close(fd);
        return err;
    }
    ::close(fd);
    logs::prune(folder, "crash-", ".txt", 10);
    return path;
}

void report_caught_error(std::string_view message, const SaveOutcome& outcome) {
    std::string save_line =
        std::holds_alternative<SavedTo>(outcome)
            ? fmt::format("emergency save written: {}", std::get<SavedTo>(outcome).path.string())
            : fmt::format("emergency save failed: {}", std::get<SaveFailed>(outcome).error);
    gamelog::line(fmt::format("FATAL: {}", save_line));
    auto report = current_report();
    if (report) {
        int fd = ::open(report->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            std::string block = "\n" + save_line + "\n";
            [[maybe_unused]] auto n = ::write(fd, block.data(), block.size());
            ::close(fd);
        }
    }
    std::string text = message.empty() ? std::string("(a panic with no text)") : std::string(message);
    show_error("Halvendor - error", internal_error_text(text, report, gamelog::file_path(), outcome));
}

void set_fallback_report_dir(const fs::path& folder) {
    {
        std::lock_guard lock(g_fallback_mutex);
        g_fallback = folder;
    }
    native_fault::set_fallback(folder);
}

std::optional<fs::path> fallback_report_dir() {
    std::lock_guard lock(g_fallback_mutex);
    return g_fallback;
}

std::optional<fs::path> current_report() {
    std::lock_guard lock(g_report_mutex);
    return g_current_report;
}

std::string emergency_save_name(std::string_view label, std::uint64_t seconds) {
    std::string safe = safe_label(label);
    if (safe.empty()) safe = "Player";
    return fmt::format("{}~CRASH-{}.sav", safe, utc_stamp(seconds));
}

}  // namespace halvendor::crash
