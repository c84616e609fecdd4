// The software GPU the GPU tests run on: Mesa's lavapipe pinned through the Vulkan loader's
// environment (VK_DRIVER_FILES), with the Khronos validation layer and its synchronisation
// checks turned on the same way (VK_INSTANCE_LAYERS, VK_LAYER_ENABLES). The program itself asks
// for no layer; the loader adds it. Tests call `pin_software_gpu` before their first
// `Gpu::open` and skip with its reason when it answers unavailable. Under AddressSanitizer the
// tests run too: see `keep_gpu_drivers_resident`.
#pragma once

#include <map>
#include <string>

namespace ks::testsupport {

struct SoftwareGpu {
    bool available = false;
    bool validation = false;  // the validation layer is installed and turned on
    std::string reason;       // why the GPU tests skip
};

// Under AddressSanitizer keeps the software driver and the validation layer loaded for the
// whole process, so that LeakSanitizer can attribute (and the test support suppress) what they
// keep until exit. Nothing otherwise.
void keep_gpu_drivers_resident();
// Sets the loader's variables for this process (once; variables already set are kept).
const SoftwareGpu& pin_software_gpu();
// The same variables, for a child process's environment.
std::map<std::string, std::string> software_gpu_environment();
// Points the loader at lavapipe for this process without the validation layer (which would
// dominate timings), unless VK_DRIVER_FILES is set already: for benchmarks.
void pin_software_driver_only();
// A driver file naming no ICD (VK_DRIVER_FILES for "no adapter" runs).
std::string no_gpu_driver_file();

}  // namespace ks::testsupport
