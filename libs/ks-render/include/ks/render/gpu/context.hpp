// The GPU context: `Gpu::open` opens the instance, the adapter and the device "ks-render" with its
// queue, the adapter's information record and the pipeline cache that the renderers built on the
// same `Gpu` share; the process-wide error hooks; the optional "gpu-probe" thread; and the small
// device helpers the renderer calls (read-back, upload pacing, texture sizes, the MSAA rule, the
// pipeline thread count, the anisotropy rule).
//
// Errors that no caller sees (out of memory, other GPU failures, a lost device) end the process
// at once with exit code 87, 101 or 88, unless the hook given to `set_fatal_hook` takes the
// failure over. The handlers are installed on each new device only after
// `enable_device_hooks`; without it a failure is written to the standard error stream and the
// process goes on.
//
// A `Gpu` is owned by its caller (moved into whoever draws); the pipeline cache is shared and
// lock-guarded; the helpers may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/gpu/gpu.hpp"

namespace ks::render {
struct PipelineSet;
}

namespace ks::render::gpu {

struct AdapterInfo {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    std::string device_type;  // "DiscreteGpu", "IntegratedGpu", "Cpu", "VirtualGpu", "Other"
    std::string driver;
    std::string driver_info;
    std::string backend = "Vulkan";
    // "name (Vulkan)": the adapter text of captures and the boot line.
    std::string text() const { return name + " (" + backend + ")"; }
};

// The renderers' pipeline sets by (target format, sample count); entries live as long as the Gpu.
struct PipelineCache {
    std::mutex mutex;
    std::map<std::pair<TextureFormat, std::uint32_t>, std::shared_ptr<const PipelineSet>> sets;
};

class ProbeThread;

class Gpu {
  public:
    // None when no adapter is available (nothing printed); an internal error when the device
    // request fails. Reads HALVENDOR_GPU_PROFILE (once a process) and HALVENDOR_GPU_PROBE.
    static Result<std::optional<Gpu>> open();
    // The same with the instance extensions a window surface needs (from the window shell): the
    // adapter must then also offer the swap chain, which the device enables.
    static Result<std::optional<Gpu>> open(const std::vector<std::string>& instance_extensions);

    Gpu(Gpu&&) noexcept;
    Gpu& operator=(Gpu&&) noexcept;
    ~Gpu();

    AdapterInfo info;
    Device device;
    Queue queue;
    std::shared_ptr<PipelineCache> pipeline_cache;

    // Whether the probe thread runs (it is stopped and joined when the Gpu is dropped).
    bool probe_running() const;

  private:
    Gpu() = default;
    std::unique_ptr<ProbeThread> probe_;
};

// The GPU fatal hook: (message line, exit code 87/101/88) -> true when it took the failure over.
using FatalHook = std::function<bool(std::string_view, int)>;
// Stores the hook on the first call; later calls keep the first.
void set_fatal_hook(FatalHook hook);
// Devices opened after this call get the uncaptured-error and device-lost handlers.
void enable_device_hooks();

// Messages of the validation layer when the loader's environment turns it on (the program asks
// for no layer): counted for the whole process; errors are also written to the standard error
// stream with the prefix "ks-render: validation: ".
struct ValidationCounts {
    std::uint64_t errors = 0;
    std::uint64_t warnings = 0;
};
ValidationCounts validation_messages();
// How many GLSL texts the process has compiled (texts found in the SPIR-V cache do not count).
std::uint64_t shader_compiles();

// The handlers as the device calls them (exposed for the layer and its tests).
void on_uncaptured_error(Fault kind, std::string_view text);
void on_device_lost(std::string_view reason, std::string_view message);

// HALVENDOR_GPU_PROBE read as the probe's interval: trimmed, an optional "+", digits, no
// overflow, not 0.
std::optional<std::uint64_t> probe_interval(std::string_view value);

// The allocator report of a device: allocated and reserved bytes and the block count.
struct AllocatorReport {
    std::uint64_t allocated = 0;
    std::uint64_t reserved = 0;
    std::uint64_t blocks = 0;
};
std::optional<AllocatorReport> allocator_report(const Device& device);

// The texture's bytes (rows top to bottom, tightly packed), read through a mapped buffer
// "ks-render readback" after the device finished; a zero size is refused.
Result<std::vector<std::uint8_t>> read_back(const Device& device, const Queue& queue, const Texture& texture,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t texel_size);
// Adds `bytes` to the counter; at 256 MiB submits the queued writes, waits for the device and
// sets the counter to 0. Answers whether it flushed.
bool pace_uploads(std::uint64_t& counter, const Device& device, const Queue& queue, std::uint64_t bytes);
inline constexpr std::uint64_t kUploadFlushBytes = 268435456;
// The sum over the mip levels of the texture's blocks times their bytes, times layers and samples.
std::uint64_t texture_byte_size(const TextureDescriptor& descriptor);
// Submits an empty command list so that the queue's pending writes are carried out.
void submit_queued(const Queue& queue);

// 1, 2 or 4: 1 when HALVENDOR_MSAA is exactly "off"; else the largest of 4 and 2 that both the
// target format and depth32float allow; else 1. HALVENDOR_FAKE_MSAA_COUNTS ("1,2" and the
// like) replaces the adapter's list of allowed counts, for tests of adapters that lack 4.
std::uint32_t msaa_sample_count(const Device& device, TextureFormat target);
// HALVENDOR_PIPELINE_THREADS as a whole number (0 counts as 1), else the available parallelism
// capped at 4.
std::uint32_t pipeline_thread_count();
// HALVENDOR_ANISO (0 gives 1, above 16 gives 16), else the anisotropy setting clamped to 16
// when not 0, else 8.
std::uint16_t anisotropy();
// The anisotropy stored from the graphics settings (0: unset).
void set_anisotropy_setting(std::uint16_t value);

}  // namespace ks::render::gpu
