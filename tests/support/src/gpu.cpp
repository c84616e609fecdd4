#include "ks/testsupport/gpu.hpp"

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

// AddressSanitizer and the JIT of lavapipe's LLVM do not mix reliably.
bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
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

const SoftwareGpu& pin_software_gpu() {
    static const SoftwareGpu state = [] {
        SoftwareGpu s;
        if (under_address_sanitizer() && !std::getenv("KS_GPU_UNDER_ASAN")) {
            s.reason =
                "GPU tests skipped under AddressSanitizer (lavapipe's LLVM JIT is not "
                "instrumented; set KS_GPU_UNDER_ASAN=1 to run them anyway)";
            return s;
        }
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

}  // namespace ks::testsupport
