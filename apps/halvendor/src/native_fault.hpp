// The native fault handler: on SIGSEGV, SIGBUS, SIGILL or SIGFPE it writes one line
// "FATAL: native fault 0x{signal:08X} at 0x{instruction address:X}" to standard error, to the
// game log and into "native-fault.txt" (in the fallback report folder when one is set, else
// the log folder), then lets the signal end the process as it would have without the handler.
//
// The handler runs on an alternate stack (a stack overflow still gets its report) and uses only
// async-signal-safe calls: the file paths are prepared here, ahead of time, in fixed buffers.
// `install` is called once on the main thread at start; the setters may be called from any
// thread at any time.
#pragma once

#include <filesystem>

namespace halvendor::native_fault {

void install();

// The game log's folder and open file descriptor (set when the log opens).
void set_log(const std::filesystem::path& folder, int log_fd);
// The fallback report folder (a scenario run's folder); preferred for native-fault.txt.
void set_fallback(const std::filesystem::path& folder);

// Formats the report line into `out` (at least 64 bytes) without allocating; answers its length
// (the line feed included). Exposed for tests.
std::size_t format_line(char* out, unsigned code, unsigned long long address);

}  // namespace halvendor::native_fault
