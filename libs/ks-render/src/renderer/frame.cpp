// One frame: the CPU stages (prepare writes the frame block; the others run in their absent
// form), one command encoder "ks-render encoder" with a GPU mark after each stage, the frame
// targets of multisampled frames, the main pass "ks-render pass" (cleared, the sky drawn), one
// submission, then the rows and counters are published. The frame lock is held from entry to
// after the submission. Offscreen capture draws such a frame into its own textures.
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "ks/render/lighting/lighting.hpp"
#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/sky/glare.hpp"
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

std::atomic<std::uint8_t> g_last_shadow_level{2};

}  // namespace

void Timestamps::mark(gpu::CommandEncoder& encoder, const std::string& word) {
    if (mode == 2) return;
    std::lock_guard lock(mutex);
    if (marks.size() >= 32) return;
    encoder.write_timestamp(queries, static_cast<std::uint32_t>(marks.size()));
    marks.push_back(word);
}

void Timestamps::mark_in_pass(gpu::RenderPass& pass, const std::string& word) {
    if (mode != 1) return;
    std::lock_guard lock(mutex);
    if (marks.size() >= 32) return;
    pass.write_timestamp(queries, static_cast<std::uint32_t>(marks.size()));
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
    FrameScratch& s = scratch_;
    FrameStats stats;

    // prepare: the frame's view values, the sun box, the mirror, the frame blocks (main and
    // mirror) and the sky view, written before the encoder.
    take_light_map(queue);
    if (precipitation) precipitation->set_viewport(queue, width, height);
    const float since = std::chrono::duration<float>(Clock::now() - created_at).count();
    const FrameView view = settle_frame_view(camera_, light, overrides, since, width, height);
    const Vec3 own_sun = normalise_or({light.values[0], light.values[1], light.values[2]}, {0, 1, 0});
    const bool shadows =
        has_light && own_sun[1] > 0.02f && light.shadow == 1 && shadow_side >= 2 && shadow_level() != 0;
    const SunShadowView sun_view = sun_shadow_view();
    const MirrorView mirror = mirror_view(camera_, view.aspect);
    const bool sky_frame = has_light && light.sky_kind != 0;
    FrameBlock block;
    fill_frame_block(block, view, light, has_light, shadows, width, height);
    block.light_vp = sun_view.view_proj;
    FrameTerrain surface;
    if (terrain && scene.terrain) {
        surface = {static_cast<float>(scene.terrain->side), scene.terrain->repeat_size,
                   terrain->has_light_map, scene.terrain->repeats};
    }
    fill_frame_surface(block, surface, shadow_side, light, has_light);
    fill_frame_look(block, view, light, has_light);
    fill_frame_weather(block, weather_state, weather_state.look(clock_state_.seconds), light, sky_frame,
                       precipitation_on);
    store_light_snapshot(light, has_light);
    store_ambient_count(
        ambient::update(ambient_state, scene, view.camera.eye, view.clock, ambient_particle_mode()));
    const bool glare = glare_due(block.shafts, godrays != nullptr);
    if (clouds) clouds->fit_to_frame(width, height);
    if (glare)
        godrays->write_glare(queue, glare::uniform(view.view_proj, view.camera.eye,
                                                   normalise_or({light.values[0], light.values[1], light.values[2]},
                                                                {0, 1, 0}),
                                                   view.right, view.up, view.forward, block.sky_sun));
    queue.write_buffer(frame_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&block), sizeof block});
    if (mirror.valid) {
        const FrameBlock copy = mirror_block(block, mirror);
        queue.write_buffer(reflection_frame_buffer, 0,
                           {reinterpret_cast<const std::uint8_t*>(&copy), sizeof copy});
    }
    if (sky_frame) {
        const std::array<float, 12> sky_view{
            view.right[0],   view.right[1],   view.right[2],   view.aspect * view.tan_half_fov,
            view.up[0],      view.up[1],      view.up[2],      view.tan_half_fov,
            view.forward[0], view.forward[1], view.forward[2], 1.0f};
        queue.write_buffer(sky.view_uniform, 0, {reinterpret_cast<const std::uint8_t*>(sky_view.data()), 48});
        if (mirror.water_in_view) {
            // The mirrored sky: the y of each axis negated, the view widened by the guard.
            std::array<float, 12> mirrored = sky_view;
            for (int row = 0; row < 3; ++row) mirrored[4 * row + 1] = -mirrored[4 * row + 1];
            mirrored[3] *= mirror_guard();
            mirrored[7] *= mirror_guard();
            queue.write_buffer(sky.view_uniform, 1792,
                               {reinterpret_cast<const std::uint8_t*>(mirrored.data()), 48});
        }
    }
    // The skinned-node index: each figure node's mesh to the node.
    skinned_index_.clear();
    for (std::size_t n = 0; n < scene.nodes.size(); ++n)
        if (scene.nodes[n].kind == static_cast<std::uint8_t>(NodeKind::Figure))
            skinned_index_[scene.nodes[n].model] = static_cast<std::uint32_t>(n);
    last_view = view;
    last_block = block;
    rows.push("prepare");
    rows.push("effects_prepare");

    // cull
    CullView cull;
    cull.view_proj = view.view_proj;
    cull.sun_view_proj = sun_view.view_proj;
    if (mirror.valid) cull.mirror_view_proj = mirror.view_proj;
    cull.mirror_eye = mirror.eye;
    cull.eye = view.camera.eye;
    cull.reach = view.reach;
    cull.shadows = shadows;
    cull.shadow_level = shadow_level();
    if (cull_nodes(scene, node_tables(scene), cull, s)) still_shadows_dirty = true;
    rows.push("cull");

    // instances: the still-map decision, the records, the upload.
    bool redraw_still = false;
    if (shadows) {
        const bool dirty = still_shadows_dirty.exchange(false);
        std::lock_guard lock(still_mutex_);
        if (dirty) {
            redraw_still = true;
        } else {
            const std::uint8_t level = shadow_level();
            const std::uint8_t previous = g_last_shadow_level.exchange(level);
            bool same = previous == level && still_valid_;
            for (int k = 0; k < 16 && same; ++k) same = still_view_proj_[k] == sun_view.view_proj[k];
            redraw_still = !same;
        }
        if (redraw_still) {
            still_valid_ = true;
            still_view_proj_ = sun_view.view_proj;
        }
    }
    {
        // Changed face slot records go to the GPU; the frame works on its own copy of the map.
        std::lock_guard lock(face_slot_lock);
        if (face_slots.changed) {
            face_slots.changed = false;
            queue.write_buffer(face_slots_buffer, 0,
                               {reinterpret_cast<const std::uint8_t*>(face_slots.records.data()), 1024});
        }
        frame_face_slots_ = face_slots.slots;
    }
    build_instances(instance_tables(scene), scene, view.camera.eye, frame_face_slots_, silhouette_list_,
                    !redraw_still, s);
    {
        const auto count = static_cast<std::uint32_t>(s.instances.size());
        const std::uint32_t wanted = std::max(count, 1u);
        if (instance_capacity < wanted) {
            const std::uint32_t capacity = std::bit_ceil(wanted);
            instance_buffer = device.create_buffer({"ks-render instances", 80ull * capacity,
                                                    gpu::buffer_usage::Vertex | gpu::buffer_usage::CopyDst});
            instance_capacity = capacity;
        }
        if (count > 0)
            queue.write_buffer(instance_buffer, 0,
                               {reinterpret_cast<const std::uint8_t*>(s.instances.data()), 80ull * count});
    }
    rows.push("instances");

    // sort
    const auto refractive = sort_parts(scene, material_tables(), decals_off(), decal_order_distance(), s);
    publish_refractive_counts(refractive);
    publish_sorted_cutouts(s.sorted_cutouts);
    stats.main_nodes = static_cast<std::uint32_t>(s.main.size());
    stats.shadow_casters = static_cast<std::uint32_t>(s.still.size() + s.moving.size());
    stats.still_map_redrawn = redraw_still ? 1 : 0;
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
    encode_skinning(device, queue, encoder, view, mirror);
    timestamps.mark(encoder, "skinning");
    rows.push("skinning");
    timestamps.mark(encoder, "sky_cube");
    if (glare) {
        encode_glare_mask(encoder, scene, stats);
        godrays->encode_glare(encoder, frame_bind_group);
    }
    timestamps.mark(encoder, "godrays");
    if (shadows) encode_shadows(encoder, scene, redraw_still, stats);
    if (ao_enabled()) {
        encode_ao(device, queue, encoder, scene, view, width, height);
        timestamps.mark(encoder, "ao");
    }

    // Frame targets (multisampled frames only), then the main pass's attachments.
    std::optional<TextureRecord> msaa_colour, msaa_depth, scene_copy, scene_depth;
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
        scene_depth = frame_targets_.scene_depth;
        scene_copy = frame_targets_.scene_copy;
    }
    // Water in view of a multisampled frame splits the world into two passes: the opaque scene
    // resolved into the scene copy the water samples, then the water and translucent parts.
    const bool two_pass = !s.refractive.empty() && water_multisample != 0 && water_has_water && scene_copy &&
                          msaa_colour && msaa_depth;
    two_pass_ = two_pass;
    // The clouds' march record, when the frame draws the sky and the classic sky is not asked for.
    const bool clouds_ready = clouds && sky_frame && !classic_switches().sky;
    if (clouds_ready)
        clouds->write_march(queue, clouds->march_params(block.cloud_deck[3], view.camera.far, clouds_debug()));
    timestamps.mark(encoder, "water_sim");
    encode_reflection(device, encoder, scene, view, mirror, frame_clear_colour(sky_frame, block.fog_colour), sky_frame,
                      width, height, stats);
    timestamps.mark(encoder, "reflection");
    // The deck needs the scene depth of a multisampled frame.
    const bool deck = clouds_ready && scene_depth.has_value();
    if (deck) clouds->encode_march(device, encoder, frame_bind_group, scene_depth->view);
    timestamps.mark(encoder, "clouds");

    {
        gpu::ColourAttachment main_colour;
        gpu::DepthAttachment main_depth;
        const auto clear = frame_clear_colour(sky_frame, block.fog_colour);
        main_colour.clear = {clear[0], clear[1], clear[2], clear[3]};
        if (msaa_colour && msaa_depth) {
            // The second pass loads the multisampled colour; otherwise no later stage reads it
            // (no effects composite without an effects pass).
            main_colour.view = msaa_colour->view;
            main_colour.resolve_target = two_pass ? scene_copy->view : colour;
            main_colour.store = two_pass ? gpu::StoreOp::Store : gpu::StoreOp::Discard;
            main_depth.view = msaa_depth->view;
        } else {
            main_colour.view = colour;
            main_depth.view = depth;
        }
        gpu::RenderPass pass = encoder.begin_render_pass({"ks-render pass", {main_colour}, main_depth});
        encode_main_pass(device, pass, scene, view, sky_frame, glare, deck ? &scene_depth->view : nullptr, stats);
        if (!two_pass) encode_pass_tail(pass, scene, stats);
        draw_precipitation(pass, view.clock, stats);
    }
    timestamps.mark(encoder, "main");
    if (two_pass) {
        gpu::ColourAttachment again;
        again.view = msaa_colour->view;
        again.load = gpu::LoadOp::Load;
        again.resolve_target = colour;
        again.store = gpu::StoreOp::Discard;
        gpu::DepthAttachment depth_again;
        depth_again.view = msaa_depth->view;
        depth_again.load = gpu::LoadOp::Load;
        depth_again.store = gpu::StoreOp::Discard;
        gpu::RenderPass pass =
            encoder.begin_render_pass({"ks-render pass (water and translucent)", {again}, depth_again});
        pass.set_bind_group(0, frame_bind_group);
        pass.set_bind_group(2, shadow_bind_group);
        pass.set_vertex_buffer(1, instance_buffer);
        encode_pass_tail(pass, scene, stats);
        draw_precipitation(pass, view.clock, stats);
    }
    timestamps.mark(encoder, "translucent");
    timestamps.mark(encoder, "fog_veil");
    // Bloom works on the frame's colour when it holds HDR values.
    if (bloom && bloom_enabled() && target_format == gpu::TextureFormat::Rgba16Float) {
        bloom->encode(device, queue, encoder, colour, width, height);
        timestamps.mark(encoder, "bloom");
    }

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
                               gpu::texture_usage::CopySrc | gpu::texture_usage::RenderAttachment |
                                   gpu::texture_usage::TextureBinding});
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
