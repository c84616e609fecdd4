// One frame: the CPU stages (prepare writes the frame block; the others run in their absent
// form), one command encoder "ks-render encoder" with a GPU mark after each stage, the frame
// targets of multisampled frames, the main pass "ks-render pass" (cleared, the sky drawn), one
// submission, then the rows and counters are published. The frame lock is held from entry to
// after the submission. Offscreen capture draws such a frame into its own textures.
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "renderer_internal.hpp"

namespace ks::render {

namespace {

using Clock = std::chrono::steady_clock;

// The CPU rows of one frame: each row the time since the previous one.
struct Rows {
    std::vector<std::pair<std::string, double>> rows;
    Clock::time_point last = Clock::now();
    void push(const char* word) {
        const auto now = Clock::now();
        rows.emplace_back(word, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
};

}  // namespace

void Timestamps::mark(gpu::CommandEncoder& encoder, const std::string& word) {
    if (mode == 2) return;
    std::lock_guard lock(mutex);
    if (marks.size() >= 32) return;
    encoder.write_timestamp(queries, static_cast<std::uint32_t>(marks.size()));
    marks.push_back(word);
}

void Timestamps::resolve_marks(gpu::CommandEncoder& encoder) {
    if (mode == 2) return;
    std::lock_guard lock(mutex);
    if (marks.empty()) return;
    const auto n = static_cast<std::uint32_t>(marks.size());
    encoder.resolve_query_set(queries, 0, n, resolve, 0);
    encoder.copy_buffer_to_buffer(resolve, 0, read, 0, 8ull * n);
}

void Renderer::encode_frame(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                            const gpu::TextureView& colour, const gpu::TextureView& depth,
                            std::uint32_t width, std::uint32_t height) {
    Rows rows;
    std::lock_guard frame_lock(frame_scratch_);
    FrameStats stats;

    // prepare: the frame's view values and the frame block, written before the encoder.
    const float since = std::chrono::duration<float>(Clock::now() - created_at).count();
    const FrameView view = settle_frame_view(camera_, light, overrides, since, width, height);
    const Vec3 own_sun = normalise_or({light.values[0], light.values[1], light.values[2]}, {0, 1, 0});
    const bool shadows = has_light && own_sun[1] > 0.02f && light.shadow == 1 && shadow_side >= 2;
    FrameBlock block;
    fill_frame_block(block, view, light, has_light, shadows, width, height);
    queue.write_buffer(frame_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&block), sizeof block});
    last_view = view;
    last_block = block;
    rows.push("prepare");
    rows.push("effects_prepare");
    rows.push("cull");
    rows.push("instances");
    stats.main_nodes = 0;
    rows.push("sort");

    // The encoder and its marks.
    gpu::CommandEncoder encoder = device.create_command_encoder("ks-render encoder");
    if (timestamps.mode != 2) {
        {
            std::lock_guard lock(timestamps.mutex);
            timestamps.marks.clear();
        }
        timestamps.mark(encoder, "begin");
    }
    timestamps.mark(encoder, "skinning");
    rows.push("skinning");
    timestamps.mark(encoder, "sky_cube");
    timestamps.mark(encoder, "godrays");
    if (shadows) {
        timestamps.mark(encoder, "shadow_still");
        timestamps.mark(encoder, "shadow_copy");
        timestamps.mark(encoder, "shadow_moving");
    }
    if (ao_enabled()) timestamps.mark(encoder, "ao");

    // Frame targets (multisampled frames only), then the main pass's attachments.
    std::optional<TextureRecord> msaa_colour, msaa_depth;
    if (sample_count >= 2) {
        std::lock_guard lock(targets_mutex_);
        if (!frame_targets_.msaa_depth || frame_targets_.width != width || frame_targets_.height != height) {
            FrameTargets made;
            auto target = [&](const char* label, std::uint32_t samples, gpu::TextureFormat format) {
                return detail_renderer::texture_record(
                    device, {label,
                             {width, height, 1},
                             1,
                             samples,
                             gpu::TextureDimension::D2,
                             format,
                             gpu::texture_usage::TextureBinding | gpu::texture_usage::RenderAttachment});
            };
            made.msaa_colour = target("ks-render msaa colour", sample_count, target_format);
            made.msaa_depth = target("ks-render msaa depth", sample_count, gpu::TextureFormat::Depth32Float);
            if (water_multisample == 1 && water_has_water)
                made.scene_copy = target("ks-render scene copy", 1, target_format);
            if ((water_multisample != 0 && water_has_water) || clouds)
                made.scene_depth = target("ks-render scene depth", 1, gpu::TextureFormat::R32Float);
            made.width = width;
            made.height = height;
            // The old set is released here; the device destroys it once the frames that drew
            // into it have finished.
            frame_targets_ = std::move(made);
            ++targets_made_;
        }
        msaa_colour = frame_targets_.msaa_colour;
        msaa_depth = frame_targets_.msaa_depth;
    }
    timestamps.mark(encoder, "water_sim");
    timestamps.mark(encoder, "reflection");
    timestamps.mark(encoder, "clouds");

    {
        gpu::ColourAttachment main_colour;
        gpu::DepthAttachment main_depth;
        const Vec4 fog = block.fog_colour;
        main_colour.clear = {fog[0], fog[1], fog[2], 1.0};
        if (msaa_colour && msaa_depth) {
            main_colour.view = msaa_colour->view;
            main_colour.resolve_target = colour;
            main_colour.store = gpu::StoreOp::Discard;
            main_depth.view = msaa_depth->view;
        } else {
            main_colour.view = colour;
            main_depth.view = depth;
        }
        gpu::RenderPass pass = encoder.begin_render_pass({"ks-render pass", {main_colour}, main_depth});
        const std::uint32_t sky_offset = 0;
        pass.set_pipeline(sky_pipeline);
        pass.set_bind_group(0, frame_bind_group);
        pass.set_bind_group(1, sky.group, {&sky_offset, 1});
        pass.draw(3);
        ++stats.draw_calls;
    }
    timestamps.mark(encoder, "main");
    timestamps.mark(encoder, "translucent");
    timestamps.mark(encoder, "fog_veil");

    // End: resolve the marks, finish, submit, publish.
    timestamps.resolve_marks(encoder);
    rows.push("encode");
    queue.submit({encoder.finish()});
    rows.push("submit");
    {
        std::lock_guard lock(stats_mutex_);
        frame_stats_ = stats;
    }
    std::lock_guard lock(rows_mutex_);
    stage_times_ = std::move(rows.rows);
    (void)scene;
}

Result<RgbaPicture> Renderer::capture(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                                      std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) {
    if (width == 0 || height == 0)
        return Unexpected(KsError(ErrorKind::Limit, "capture size must be non-zero"));
    if (scene.nodes.size() != node_count)
        return Unexpected(KsError(
            ErrorKind::Schema,
            fmt::format("the backend was built for {} nodes but the scene has {}; render the scene the "
                        "backend was created from",
                        node_count, scene.nodes.size())));
    gpu::Texture target =
        device.create_texture({"ks-render target",
                               {width, height, 1},
                               1,
                               1,
                               gpu::TextureDimension::D2,
                               format,
                               gpu::texture_usage::CopySrc | gpu::texture_usage::RenderAttachment});
    gpu::Texture depth = device.create_texture({"ks-render depth",
                                                {width, height, 1},
                                                1,
                                                1,
                                                gpu::TextureDimension::D2,
                                                gpu::TextureFormat::Depth32Float,
                                                gpu::texture_usage::RenderAttachment});
    encode_frame(device, queue, scene, target.create_view(), depth.create_view(), width, height);
    auto bytes = gpu::read_back(device, queue, target, width, height, 4);
    if (!bytes) return Unexpected(bytes.error());
    return RgbaPicture{width, height, std::move(*bytes)};
}

std::vector<std::pair<std::string, double>> Renderer::stage_times() const {
    std::lock_guard lock(rows_mutex_);
    return stage_times_;
}

FrameStats Renderer::frame_stats() const {
    std::lock_guard lock(stats_mutex_);
    return frame_stats_;
}

std::vector<std::string> Renderer::gpu_marks() {
    std::lock_guard lock(timestamps.mutex);
    return timestamps.marks;
}

std::uint64_t Renderer::frame_targets_made() const {
    std::lock_guard lock(targets_mutex_);
    return targets_made_;
}

}  // namespace ks::render
