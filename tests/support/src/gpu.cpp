#include "ks/testsupport/gpu.hpp"

#include <dlfcn.h>

#if defined(__SANITIZE_ADDRESS__)
#define KS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KS_UNDER_ASAN 1
#endif
#endif
#ifndef KS_UNDER_ASAN
#define KS_UNDER_ASAN 0
#endif

#include <cstdlib>
#include <filesystem>

namespace ks::testsupport {

namespace {

const char* const kLavapipe[] = {"/usr/share/vulkan/icd.d/lvp_icd.x86_64.json",
                                 "/usr/share/vulkan/icd.d/lvp_icd.aarch64.json",
                                 "/usr/share/vulkan/icd.d/lvp_icd.json"};
const char* const kValidation = "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json";

std::string lavapipe_file() {
    for (const char* path : kLavapipe)
        if (std::filesystem::exists(path)) return path;
    return {};
}

bool under_address_sanitizer() {
    return KS_UNDER_ASAN != 0;
}

}  // namespace

std::map<std::string, std::string> software_gpu_environment() {
    std::map<std::string, std::string> env;
    const std::string icd = lavapipe_file();
    if (!icd.empty()) env["VK_DRIVER_FILES"] = icd;
    if (std::filesystem::exists(kValidation)) {
        env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
        env["VK_LAYER_ENABLES"] = "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT";
    }
    return env;
}

void keep_gpu_drivers_resident() {
    if (!under_address_sanitizer()) return;
    // The loader unloads the driver and the layer with the last instance; LeakSanitizer then
    // cannot name them in its reports and the suppressions below would not match.
    for (const char* lib : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
}

const SoftwareGpu& pin_software_gpu() {
    static const SoftwareGpu state = [] {
        SoftwareGpu s;
        keep_gpu_drivers_resident();
        const auto env = software_gpu_environment();
        if (!env.count("VK_DRIVER_FILES")) {
            s.reason = "GPU tests skipped: Mesa's lavapipe (mesa-vulkan-drivers) is not installed";
            return s;
        }
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 0);
        s.available = true;
        s.validation = env.count("VK_INSTANCE_LAYERS") != 0;
        return s;
    }();
    return state;
}

std::string no_gpu_driver_file() {
    return "/nonexistent/no_icd.json";
}

void pin_software_driver_only() {
    const auto env = software_gpu_environment();
    if (auto it = env.find("VK_DRIVER_FILES"); it != env.end())
        setenv(it->first.c_str(), it->second.c_str(), 0);
}

}  // namespace ks::testsupport

#if KS_UNDER_ASAN
// What lavapipe, its LLVM and the validation layer keep until the process ends is theirs, not a
// leak of ours; so is what the window shell and the X libraries under it keep (window runs).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\nleak:libLLVM\nleak:libVkLayer_khronos_validation.so\nleak:libSDL2\n"
           "leak:libX11\nleak:libxcb\nleak:libdbus-1\n";
}
#endif
