// The capture entry: checks, the process-wide capture lock, an offscreen renderer on a GPU of
// its own, the picture and the sidecar.
#include "ks/render/capture/capture_entry.hpp"

#include <mutex>

#include <fmt/format.h>

#include "ks/render/renderer/renderer.hpp"

namespace ks::render::capture {

namespace {
std::mutex& capture_lock() {
    static std::mutex m;
    return m;
}
}  // namespace

Result<CaptureWritten> write_outputs(const RgbaPicture& picture, const CaptureRequest& request,
                                     const std::string& backend, const std::string& adapter) {
    if (auto written = picture::write_png(request.picture_path, picture); !written)
        return Unexpected(written.error());
    std::error_code ec;
    auto canonical = std::filesystem::canonical(std::filesystem::absolute(request.picture_path, ec), ec);
    CaptureMetadata m;
    m.tick = request.tick;
    m.sim_hash = request.sim_hash;
    m.build = request.build;
    m.resolution = {picture.width, picture.height};
    if (request.scene) m.camera = request.scene->camera;
    m.stats = request.stats;
    m.backend = backend;
    m.adapter = adapter;
    m.image = ec ? request.picture_path.string() : canonical.string();
    m.notes = request.notes;
    m.frame_bytes = picture.rgba.size();
    if (request.sidecar_path.has_parent_path()) {
        std::filesystem::create_directories(request.sidecar_path.parent_path(), ec);
        if (ec)
            return Unexpected(
                KsError::from_io(ErrorKind::Io, request.sidecar_path.parent_path().string(), ec));
    }
    if (auto written = write_sidecar(request.sidecar_path, m); !written) return Unexpected(written.error());
    return CaptureWritten{std::move(m), request.picture_path};
}

Result<CaptureOutcome> render_entry(const CaptureRequest& request) {
    if (request.width == 0 || request.height == 0)
        return Unexpected(KsError(ErrorKind::Schema, "capture width and height must both be non-zero"));
    if (request.stats.unique_vertices == 0 && request.stats.drawn_triangles == 0)
        return CaptureOutcome{CaptureSkipped{fmt::format(
            "the scene has no geometry ({} nodes, {} drawn triangles, {} entities); refusing to write "
            "a capture that would claim geometry",
            request.stats.nodes, request.stats.drawn_triangles, request.stats.entities)}};
    if (!request.scene) return Unexpected(KsError(ErrorKind::Internal, "the capture request has no scene"));
    std::lock_guard lock(capture_lock());
    auto opened = Renderer::open_offscreen(*request.scene);
    if (!opened) return Unexpected(opened.error());
    if (!*opened)
        return CaptureOutcome{CaptureSkipped{
            "no GPU adapter is available on this machine; the capture was skipped, not faked"}};
    auto& [renderer, gpu] = **opened;
    auto picture = renderer->capture(gpu.device, gpu.queue, *request.scene, request.width, request.height,
                                     gpu::TextureFormat::Rgba8UnormSrgb);
    if (!picture) return Unexpected(picture.error());
    auto written = write_outputs(*picture, request, gpu.info.backend, gpu.info.text());
    if (!written) return Unexpected(written.error());
    renderer.reset();
    return CaptureOutcome{std::move(*written)};
}

}  // namespace ks::render::capture
