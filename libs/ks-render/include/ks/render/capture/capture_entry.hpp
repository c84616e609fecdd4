// Capture rendering: one capture request drawn offscreen on a GPU of its own and written as a
// PNG picture with its JSON sidecar. Captures are serialised by a process-wide lock; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/capture/capture.hpp"
#include "ks/render/capture/picture.hpp"
#include "ks/render/scene/scene.hpp"

namespace ks::render {

struct CaptureRequest {
    const Scene* scene = nullptr;  // drawn with its own camera
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SceneStats stats;  // the scene's counters; unique vertices and drawn triangles are its geometry
    std::uint64_t tick = 0;
    std::string sim_hash;
    std::string build;
    std::filesystem::path picture_path;
    std::filesystem::path sidecar_path;
    std::vector<std::string> notes;
};

struct CaptureWritten {
    CaptureMetadata metadata;
    std::filesystem::path picture;
};
struct CaptureSkipped {
    std::string reason;  // nothing was written
};
using CaptureOutcome = std::variant<CaptureWritten, CaptureSkipped>;

namespace capture {
// Refuses a zero size (schema), skips a scene without geometry and a machine without a GPU
// adapter (never a made-up picture), else draws in rgba8unorm-srgb and writes the outputs.
Result<CaptureOutcome> render_entry(const CaptureRequest& request);
// Writes the picture, then the sidecar (backend and adapter texts as given).
Result<CaptureWritten> write_outputs(const RgbaPicture& picture, const CaptureRequest& request,
                                     const std::string& backend, const std::string& adapter);
}  // namespace capture

}  // namespace ks::render
