// Native faults. Paths live in two fixed buffers, each guarded by a tiny spin flag: a writer
// (normal code) takes the flag, copies the path and releases it; the handler only tries the
// fallback buffer's flag once and uses the log folder when it is busy, so it never waits.
// SA_RESETHAND restores the default action before the handler runs; after the report the
// handler raises the signal again (it stays blocked until the handler returns), so a signal
// sent with kill ends the process just like a real fault, which re-executes and faults again.
#include "native_fault.hpp"

#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gamelog.hpp"

namespace halvendor::native_fault {
namespace {

constexpr std::size_t kPathMax = 4096;
constexpr char kFileName[] = "/native-fault.txt";

struct PathSlot {
    std::atomic<bool> busy{false};
    bool set = false;
    char path[kPathMax] = {};  // the folder joined with kFileName, NUL-terminated
};

PathSlot g_fallback;
PathSlot g_log_folder;
std::atomic<int> g_log_fd{-1};

void store(PathSlot& slot, const std::filesystem::path& folder) {
    std::string text = folder.string();
    bool fits = text.size() + sizeof kFileName < kPathMax;
    while (slot.busy.exchange(true, std::memory_order_acquire)) {
    }
    if (fits) {
        std::memcpy(slot.path, text.data(), text.size());
        std::memcpy(slot.path + text.size(), kFileName, sizeof kFileName);
    }
    slot.set = fits;
    slot.busy.store(false, std::memory_order_release);
}

void put_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Writes the line into the slot's file when the slot can be taken without waiting.
bool write_file_in(PathSlot& slot, const char* line, std::size_t len) {
    if (slot.busy.exchange(true, std::memory_order_acquire)) return false;
    bool done = false;
    if (slot.set) {
        int fd = ::open(slot.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            put_all(fd, line, len);
            ::close(fd);
        }
        done = true;
    }
    slot.busy.store(false, std::memory_order_release);
    return done;
}

unsigned long long instruction_address(void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<unsigned long long>(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

void on_fault(int sig, siginfo_t*, void* context) {
    int saved_errno = errno;
    char line[96];
    std::size_t len = format_line(line, static_cast<unsigned>(sig), instruction_address(context));
    put_all(gamelog::original_fd(2), line, len);
    int log_fd = g_log_fd.load();
    if (log_fd >= 0) put_all(log_fd, line, len);
    if (!write_file_in(g_fallback, line, len)) write_file_in(g_log_folder, line, len);
    errno = saved_errno;
    ::raise(sig);
}

std::size_t put_hex(char* out, unsigned long long v, int min_digits) {
    char tmp[32];
    int n = 0;
    do {
        tmp[n++] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n < min_digits) tmp[n++] = '0';
    for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
    return static_cast<std::size_t>(n);
}

}  // namespace

std::size_t format_line(char* out, unsigned code, unsigned long long address) {
    static constexpr char kHead[] = "FATAL: native fault 0x";
    static constexpr char kAt[] = " at 0x";
    std::size_t n = 0;
    std::memcpy(out, kHead, sizeof kHead - 1);
    n += sizeof kHead - 1;
    n += put_hex(out + n, code, 8);
    std::memcpy(out + n, kAt, sizeof kAt - 1);
    n += sizeof kAt - 1;
    n += put_hex(out + n, address, 1);
    out[n++] = '\n';
    return n;
}

void set_log(const std::filesystem::path& folder, int log_fd) {
    store(g_log_folder, folder);
    g_log_fd.store(log_fd);
}

void set_fallback(const std::filesystem::path& folder) {
    store(g_fallback, folder);
}

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // The alternate stack lives as long as the process; it serves the thread that installs.
    alignas(16) static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace halvendor::native_fault
