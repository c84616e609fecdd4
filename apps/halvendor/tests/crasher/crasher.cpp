// Fails on purpose, with the program's crash hooks installed, so the tests can look at what a
// real failure leaves behind. Usage: halvendor-crasher MODE LOG_DIR
//   panic-thread  an internal error on a thread named "worker-7"
//   segv          a null pointer write on the main thread
//   gpu-watchdog  a fatal GPU error on the event-loop thread and no frame afterwards
//   gpu-slow-save a fatal GPU error on a render thread; the frame's save takes longer than the
//                 plain wait but finishes within the extension
//   dialog        an interactive run that asks the yes/no question, then shows an error box,
//                 and prints what became of them
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "crash.hpp"
#include "gamelog.hpp"
#include "gpu_fatal.hpp"
#include "native_fault.hpp"

using namespace halvendor;

// A real null pointer write (the undefined-behaviour checker would otherwise stop it first).
__attribute__((no_sanitize("undefined"), noinline)) void write_through_null() {
    volatile int* volatile p = nullptr;  // the compiler cannot see that it is null
    *p = 1;
}
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    gamelog::OpenRequest req;
    req.folder = argv[2];
    req.stamp = "20260101-000000";
    req.pid = static_cast<std::uint32_t>(::getpid());
    req.start_lines = {"crasher"};
    req.interactive = mode == "dialog";
    if (!gamelog::open(req)) return 3;
    crash::install_report_hook();
    crash::remember_main_thread();
    crash::mark_event_thread();
    crash::install_terminate_handler();
    native_fault::install();

    if (mode == "panic-thread") {
        std::thread t([] {
            pthread_setname_np(pthread_self(), "worker-7");
            crash::panic("the world grid lost a cell\nsecond line");
        });
        t.join();
        return 0;
    }
    if (mode == "dialog") {
        const bool yes = crash::ask_yes_no("Halvendor - question", "Load the game saved when it stopped?");
        std::printf("answer: %s\n", yes ? "yes" : "no");
        std::fflush(stdout);
        const bool shown = crash::show_error("Halvendor - error", "Something failed.");
        std::printf("error box: %s\n", shown ? "shown" : "none");
        return 0;
    }
    if (mode == "segv") {
        write_through_null();
        return 0;
    }
    crash::set_gpu_fatal_timings({300ms, 2000ms, 1000ms});
    if (mode == "gpu-watchdog") {
        if (!crash::on_gpu_fatal("device removed", 88)) return 4;
        for (;;) std::this_thread::sleep_for(1s);
    }
    if (mode == "gpu-slow-save") {
        std::thread render([] { crash::on_gpu_fatal("out of memory in upload", 87); });
        render.detach();
        for (;;) {
            if (auto code = crash::save_requested()) {
                crash::begin_emergency_save();
                std::this_thread::sleep_for(600ms);  // longer than the plain 300 ms wait
                crash::publish_emergency_save(crash::SavedTo{"/saves/Hero~CRASH-20260101-000000.sav"});
                crash::exit_after_emergency_save(*code);
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    return 5;
}
