// Crash handling: internal errors ("panics"), crash reports, the start-failure report, the
// error boxes and the emergency save name.
//
// An internal error is raised with `crash::panic`: the process-wide hook chain runs on the
// failing thread (the crash report hook writes "crash-{stamp}-{pid}.txt" into the log folder,
// then calls the hook it replaced, whose default prints the standard panic message), then the
// error unwinds the thread as `InternalError`. `install_terminate_handler` routes exceptions
// that escape a thread (and std::terminate in general) into the same chain.
//
// State is process-wide, each slot behind its own lock; every function may be called from any
// thread. Boxes are SDL's message boxes, shown only in an interactive run (`dialogs_allowed`)
// and only when a display is named (DISPLAY or WAYLAND_DISPLAY): without one SDL is never
// asked, the text reaches the player through the game log and standard error, and the yes/no
// question answers No. A box blocks the calling thread until the player closes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#if !defined(__clang__)
#include <source_location>
#endif
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "ks/assets/error.hpp"

namespace halvendor::crash {

// What an internal error carries to the hooks.
struct PanicInfo {
    std::optional<std::string> message;  // none: a panic with no text
    std::string location;                // "file:line:column"
    std::string thread;                  // "main", the thread's name, or "unnamed"
};
using PanicHook = std::function<void(const PanicInfo&)>;

// The exception an internal error unwinds with (already reported when it is caught).
class InternalError : public std::runtime_error {
  public:
    explicit InternalError(const std::string& message) : std::runtime_error(message) {}
};

// Replaces the hook and answers the previous one (the default hook when none was set).
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Where an internal error was raised (the caller's file, line and column).
struct SourceLocation {
    const char* file = "";
    unsigned line = 0;
    unsigned column = 0;
#if defined(__clang__)
    // clang 14 has no std::source_location with libstdc++; its builtins give the same facts.
    static constexpr SourceLocation here(const char* f = __builtin_FILE(), unsigned l = __builtin_LINE(),
                                         unsigned c = __builtin_COLUMN()) {
        return {f, l, c};
    }
#else
    static constexpr SourceLocation here(std::source_location s = std::source_location::current()) {
        return {s.file_name(), static_cast<unsigned>(s.line()), static_cast<unsigned>(s.column())};
    }
#endif
};

// Runs the hook chain, then throws InternalError.
[[noreturn]] void panic(std::string message, SourceLocation where = SourceLocation::here());

// Makes std::terminate report an escaping exception through the hook chain before aborting.
void install_terminate_handler();

// Installs the crash report hook in front of the current one (main, once a log folder exists).
void install_report_hook();

// The calling thread is the program's main thread (named "main" in reports).
void remember_main_thread();
std::string current_thread_name();

// Emergency save outcome: the written save's path, or an error text.
struct SavedTo {
    std::filesystem::path path;
};
struct SaveFailed {
    std::string error;
};
using SaveOutcome = std::variant<SavedTo, SaveFailed>;

bool dialogs_allowed();
// Whether a display is named for the boxes (DISPLAY or WAYLAND_DISPLAY set and not empty).
bool display_available();
// Answers true when this call is the process's one error box (and dialogs are allowed); the box
// itself appears when a display is available.
bool show_error(std::string_view caption, std::string_view body);
// Yes (true) or No; No without a box, and when the box cannot be shown.
bool ask_yes_no(std::string_view caption, std::string_view body);
void show_start_failure(std::string_view error_text);

std::string files_note(const std::optional<std::filesystem::path>& report,
                       const std::optional<std::filesystem::path>& log);
std::string outcome_note(const std::optional<SaveOutcome>& outcome);
std::string internal_error_text(std::string_view message, const std::optional<std::filesystem::path>& report,
                                const std::optional<std::filesystem::path>& log,
                                const std::optional<SaveOutcome>& outcome);

// Appends the report text to "crash-{stamp}-{pid}.txt" in the folder (created), flushes it,
// then keeps the ten newest crash reports of the folder.
ks::Result<std::filesystem::path> write_report(const std::filesystem::path& folder, std::uint64_t seconds,
                                               std::uint32_t pid, std::string_view text);

// After the emergency save of a caught internal error: appends the save line to the current
// report and shows the box.
void report_caught_error(std::string_view message, const SaveOutcome& outcome);

void set_fallback_report_dir(const std::filesystem::path& folder);
std::optional<std::filesystem::path> fallback_report_dir();
std::optional<std::filesystem::path> current_report();

// "{label}~CRASH-{stamp}.sav", the label made safe for a file name ("Player" when empty).
std::string emergency_save_name(std::string_view label, std::uint64_t seconds);

}  // namespace halvendor::crash
