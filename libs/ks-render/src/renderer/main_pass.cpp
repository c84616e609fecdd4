// The passes that draw the scene's meshes: the shadow passes (still casters when the still map
// is redrawn, the copy into the per-frame map, the moving casters over it) and the main pass's
// draws: the bindings that hold for the pass, the sky, the terrain at one of its three places
// (early; after the silhouettes; late, after the figures), the objects loop, the silhouettes,
// the figures and the fading figures far to near, and the translucent tail. The loops themselves
// are in frame_lists.cpp; here they meet the GPU pass through `GpuSink`.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "renderer_internal.hpp"

namespace ks::render {

namespace {

class GpuSink final : public PassSink {
  public:
    GpuSink(gpu::RenderPass& pass, const Renderer& r) : pass_(pass), r_(r) {}
    void set_pipeline(std::size_t index) override { pass_.set_pipeline(r_.material_pipelines[index]); }
    void bind_mesh(std::size_t mesh) override {
        pass_.set_vertex_buffer(0, r_.mesh_ranges[mesh].vertices);
        pass_.set_index_buffer(r_.mesh_ranges[mesh].indices, gpu::IndexFormat::Uint32);
    }
    void bind_material(std::size_t material) override {
        pass_.set_bind_group(1, r_.material_bind_groups[material]);
    }
    void draw_indexed(std::uint32_t first, std::uint32_t end, std::int32_t base_vertex,
                      std::uint32_t first_instance, std::uint32_t count) override {
        pass_.draw_indexed(end - first, count, first, base_vertex, first_instance);
    }

  private:
    gpu::RenderPass& pass_;
    const Renderer& r_;
};

}  // namespace

const std::vector<MeshDrawInfo>& Renderer::mesh_draw_info() {
    mesh_info_.clear();
    for (const MeshRange& m : mesh_ranges)
        mesh_info_.push_back(
            {static_cast<bool>(m.vertices) && m.vertex_count > 0 && m.index_count > 0, 0, 0, 0});
    return mesh_info_;
}

std::uint32_t Renderer::draw_terrain_tiles(gpu::RenderPass& pass, const Scene& scene, Vec3 eye, float reach,
                                           const Frustum& frustum, std::uint32_t& draws, std::uint64_t& triangles) {
    FrameScratch& s = scratch_;
    std::uint32_t tiles = 0;
    for (std::size_t i = 0; i < s.terrain.size(); ++i) {
        const std::uint32_t node = s.terrain[i];
        if (node >= scene.nodes.size()) continue;
        const std::uint64_t mesh = scene.nodes[node].model;
        if (mesh >= mesh_ranges.size() || !mesh_ranges[mesh].vertices) continue;
        const Mat4& model = node < node_transforms.size() ? node_transforms[node] : kIdentity;
        pass.set_vertex_buffer(0, mesh_ranges[mesh].vertices);
        pass.set_index_buffer(terrain->chunks, gpu::IndexFormat::Uint32);
        tiles += terrain_ranges(terrain_tiles, model, eye, reach, frustum, s.ranges);
        for (const auto& [start, end] : s.ranges) {
            pass.draw_indexed(end - start, 1, start, 0, s.terrain_first + static_cast<std::uint32_t>(i));
            ++draws;
            triangles += (end - start) / 3;
        }
    }
    return tiles;
}

void Renderer::draw_terrain(gpu::RenderPass& pass, const Scene& scene, const FrameView& view,
                            FrameStats& stats) {
    if (!terrain) return;
    pass.set_pipeline(terrain_pipeline);
    pass.set_bind_group(1, terrain_bind_group);
    stats.terrain_tiles += draw_terrain_tiles(pass, scene, view.camera.eye, view.reach, frustum_planes(view.view_proj),
                                              stats.draw_calls, stats.main_triangles);
}

void Renderer::draw_silhouettes(gpu::RenderPass& pass, const Scene& scene, FrameStats& stats) {
    pass.set_pipeline(silhouette_pipeline);
    std::uint32_t k = 0;
    std::optional<std::uint64_t> bound;
    for (const Silhouette& e : silhouette_list_) {
        if (e.node < scene.hidden.size() && scene.hidden[e.node] != 0) continue;
        const std::uint32_t slot = scratch_.silhouette_first + k++;
        if (e.node >= scene.nodes.size()) continue;
        const std::uint64_t mesh = scene.nodes[e.node].model;
        if (mesh >= mesh_ranges.size() || mesh >= scene.models.size() || !mesh_ranges[mesh].vertices)
            continue;
        if (bound != mesh) {
            pass.set_vertex_buffer(0, mesh_ranges[mesh].vertices);
            pass.set_index_buffer(mesh_ranges[mesh].indices, gpu::IndexFormat::Uint32);
            bound = mesh;
        }
        for (const DrawRange& part : scene.models[mesh]->ranges) {
            if (part.material >= material_bind_groups.size()) continue;
            pass.set_bind_group(1, material_bind_groups[part.material]);
            const std::uint64_t end =
                std::min<std::uint64_t>(std::uint64_t{part.first_index} + part.index_count, 0xFFFFFFFFull);
            pass.draw_indexed(static_cast<std::uint32_t>(end) - part.first_index, 1, part.first_index, 0,
                              slot);
            ++stats.draw_calls;
        }
    }
}

void Renderer::encode_shadows(gpu::CommandEncoder& encoder, const Scene& scene, bool redraw_still,
                              FrameStats& stats) {
    FrameScratch& s = scratch_;
    const std::vector<MeshDrawInfo>& meshes = mesh_draw_info();
    auto casters = [&](const char* label, gpu::LoadOp load, std::span<const DrawGroup> list, std::uint32_t base) {
        gpu::DepthAttachment depth;
        depth.view = shadow_maps[load == gpu::LoadOp::Clear ? 0 : 1].view;
        depth.load = load;
        gpu::RenderPass pass = encoder.begin_render_pass({label, {}, depth});
        pass.set_pipeline(shadow_pipeline);
        pass.set_bind_group(0, frame_bind_group);
        pass.set_vertex_buffer(1, instance_buffer);
        GpuSink sink(pass, *this);
        stats.shadow_draw_calls +=
            draw_casters(scene, meshes, opaque, material_bind_groups.size(), list, base, shared_casters_, sink);
    };
    if (redraw_still)
        casters("ks-render shadow pass (still casters)", gpu::LoadOp::Clear, s.still_groups, 0);
    timestamps.mark(encoder, "shadow_still");
    encoder.copy_texture_to_texture({shadow_maps[0].texture}, {shadow_maps[1].texture},
                                    {shadow_side, shadow_side, 1});
    timestamps.mark(encoder, "shadow_copy");
    // Effect casters join this pass once an effects pass is attached.
    if (!s.moving.empty())
        casters("ks-render shadow pass (figures)", gpu::LoadOp::Load, s.moving_groups, 0);
    timestamps.mark(encoder, "shadow_moving");
}

void Renderer::encode_main_pass(const gpu::Device& device, gpu::RenderPass& pass, const Scene& scene,
                                const FrameView& view, bool sky_frame, bool glare, const gpu::TextureView* deck_depth,
                                FrameStats& stats) {
    FrameScratch& s = scratch_;
    pass.set_bind_group(0, frame_bind_group);
    pass.set_bind_group(2, shadow_bind_group);
    pass.set_vertex_buffer(1, instance_buffer);
    if (sky_frame) {
        const std::uint32_t offset = 0;  // the main view; the mirror's is at 1792
        pass.set_pipeline(sky_pipeline);
        pass.set_bind_group(1, sky.group, {&offset, 1});
        pass.draw(3);
        ++stats.draw_calls;
        if (deck_depth) {
            clouds->encode_composite(device, pass, *deck_depth);
            ++stats.draw_calls;
        }
    }
    const bool silhouettes = !silhouette_list_.empty();
    const bool late = terrain_late();
    if (!silhouettes && !late) {
        draw_terrain(pass, scene, view, stats);
        timestamps.mark_in_pass(pass, "main_terrain");
    }

    const std::vector<MeshDrawInfo>& meshes = mesh_draw_info();
    const MaterialTables materials = material_tables();
    GpuSink sink(pass, *this);
    PassTracking tracking;
    publish_part_counters(
        objects_loop(scene, meshes, materials, view.camera.eye, s, fading_, stats, tracking, sink));
    timestamps.mark_in_pass(pass, "main_objects");
    if (silhouettes) {
        draw_silhouettes(pass, scene, stats);
        draw_terrain(pass, scene, view, stats);
        timestamps.mark_in_pass(pass, "main_terrain");
        tracking = {};
    }
    draw_figures(meshes, materials, s, stats, tracking, sink);
    if (!silhouettes && late) {
        draw_terrain(pass, scene, view, stats);
        timestamps.mark_in_pass(pass, "main_terrain");
    }
    if (!fading_.empty()) pass.set_vertex_buffer(1, instance_buffer);
    draw_fading(meshes, materials, fading_, stats, sink);
    fading_.clear();
    timestamps.mark_in_pass(pass, "main_figures");
    if (glare) {
        godrays->draw_composite(pass);
        ++stats.draw_calls;
        pass.set_bind_group(0, frame_bind_group);
    }
}

std::array<std::uint64_t, 3> Renderer::mirror_targets() const {
    std::lock_guard lock(mirror_targets_mutex_);
    if (!mirror_targets_) return {0, 0, 0};
    return {mirror_targets_->width, mirror_targets_->height, mirror_targets_->generation};
}

void Renderer::encode_reflection(const gpu::Device& device, gpu::CommandEncoder& encoder, const Scene& scene,
                                 const FrameView& view, const MirrorView& mirror, const std::array<double, 4>& clear,
                                 bool sky_frame, std::uint32_t width, std::uint32_t height, FrameStats& stats) {
    FrameScratch& s = scratch_;
    const Vec3 e = view.camera.eye, t = view.camera.target;
    const float h = mirror.plane;
    // The gate: water in view, not a camera high above the sea, a view not too steep.
    bool candidate = mirror.water_in_view &&
                     !(e[1] - h >= 32 && water_field && std::abs(h - 2.58f) < 1);
    if (candidate) {
        const float pitch = std::atan2(t[1] - e[1], std::hypot(t[0] - e[0], t[2] - e[2]));
        candidate = std::abs(pitch) < 0.79f && mirror.valid && !s.refractive.empty();
    }
    // Named values, not structured bindings: the targets' lambda below captures them.
    const auto mirror_dims = mirror_size(width, height, mirror_guard(), mirror_scale(), half_mirror());
    const auto w = std::get<0>(mirror_dims);
    const auto hgt = std::get<1>(mirror_dims);
    MirrorWindow window;
    if (candidate && mirror_scissor() && water_field)
        window = mirror_window(e, view.view_proj, mirror_guard(), w, hgt, *water_field, {1, 1, 1, 1},
                               has_light && light.sky_kind != 0, mirror_occlude());
    if (mirror_log() && mirror_log_due()) std::fputs(mirror_log_line(window, w, hgt).c_str(), stderr);
    if (!candidate || window.kind == MirrorWindow::Kind::Skip) return;

    // The targets, made anew when the size (or the depth-sampled flag) changes.
    std::optional<MirrorTargets> targets;
    {
        std::lock_guard lock(mirror_targets_mutex_);
        const bool depth_sampled = false;  // only with the fog veil's frame targets
        if (!mirror_targets_ || mirror_targets_->width != w || mirror_targets_->height != hgt ||
            mirror_targets_->depth_sampled != depth_sampled) {
            MirrorTargets made;
            auto target = [&](const char* label, gpu::TextureFormat format, std::uint32_t usage) {
                return detail_renderer::texture_record(
                    device, {label, {w, hgt, 1}, 1, 1, gpu::TextureDimension::D2, format, usage});
            };
            made.colour = target("ks-render reflection colour", target_format,
                                 gpu::texture_usage::TextureBinding | gpu::texture_usage::RenderAttachment);
            made.depth = target("ks-render reflection depth", gpu::TextureFormat::Depth32Float,
                                gpu::texture_usage::RenderAttachment |
                                    (depth_sampled ? gpu::texture_usage::TextureBinding : 0u));
            made.width = w;
            made.height = hgt;
            made.depth_sampled = depth_sampled;
            made.generation = mirror_generation_.fetch_add(1) + 1;
            mirror_targets_ = std::move(made);  // the old ones go after the frames that used them
        }
        targets = mirror_targets_;
    }
    gpu::ColourAttachment colour;
    colour.view = targets->colour.view;
    colour.clear = {clear[0], clear[1], clear[2], clear[3]};
    gpu::DepthAttachment depth;
    depth.view = targets->depth.view;
    gpu::RenderPass pass = encoder.begin_render_pass({"ks-render reflection pass", {colour}, depth});
    if (window.kind == MirrorWindow::Kind::Rect) pass.set_scissor_rect(window.x, window.y, window.width, window.height);
    pass.set_bind_group(0, reflection_frame_bind_group);
    pass.set_bind_group(2, shadow_bind_group);
    pass.set_vertex_buffer(1, instance_buffer);
    if (sky_frame) {
        const std::uint32_t offset = 1792;  // the mirrored sky view
        pass.set_pipeline(reflection_sky_pipeline);
        pass.set_bind_group(1, sky.group, {&offset, 1});
        pass.draw(3);
        ++stats.mirror_draw_calls;
    }
    if (terrain) {
        pass.set_pipeline(reflection_terrain_pipeline);
        pass.set_bind_group(1, terrain_bind_group);
        draw_terrain_tiles(pass, scene, mirror.eye, view.reach, frustum_planes(mirror.view_proj),
                           stats.mirror_draw_calls, stats.mirror_triangles);
    }
    // The opaque parts of the nodes in the mirror (blend kind 0, the same as the opaque flag).
    if (!s.mirror_groups.empty()) pass.set_pipeline(reflection_object_pipeline);
    GpuSink sink(pass, *this);
    FrameStats counted;
    draw_casters(scene, mesh_draw_info(), opaque, material_bind_groups.size(), s.mirror_groups, s.mirror_first,
                 shared_casters_, sink, false, &counted);
    stats.mirror_draw_calls += counted.draw_calls;
    stats.mirror_triangles += counted.main_triangles;
    stats.mirror_drawn = 1;
}

void Renderer::encode_glare_mask(gpu::CommandEncoder& encoder, const Scene& scene, FrameStats& stats) {
    FrameScratch& s = scratch_;
    gpu::RenderPass pass =
        encoder.begin_render_pass({"ks-render godray mask", {{godrays->mask_view, std::nullopt, gpu::LoadOp::Clear,
                                                              gpu::Colour{0, 0, 0, 1}, gpu::StoreOp::Store}},
                                   std::nullopt});
    pass.set_pipeline(godrays->mask_pipeline);
    pass.set_bind_group(0, frame_bind_group);
    pass.set_vertex_buffer(1, instance_buffer);
    GpuSink sink(pass, *this);
    stats.draw_calls += draw_casters(scene, mesh_draw_info(), opaque, material_bind_groups.size(), s.opaque_groups, 0,
                                     shared_casters_, sink, false);
    // The whole terrain (no tile culling), with the material of its first part.
    const auto model = terrain_mesh(scene);
    if (!terrain || !model || *model >= scene.models.size() || scene.models[*model]->ranges.empty()) return;
    const std::uint64_t material = scene.models[*model]->ranges[0].material;
    if (material >= material_bind_groups.size()) return;
    std::uint64_t count = 0;
    for (const TerrainTile& tile : terrain_tiles) count += tile.index_count;
    const auto indices = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFull));
    for (std::size_t i = 0; i < s.terrain.size(); ++i) {
        const std::uint32_t node = s.terrain[i];
        if (node >= scene.nodes.size()) continue;
        const std::uint64_t mesh = scene.nodes[node].model;
        if (mesh >= mesh_ranges.size() || !mesh_ranges[mesh].vertices) continue;
        pass.set_vertex_buffer(0, mesh_ranges[mesh].vertices);
        pass.set_index_buffer(terrain->chunks, gpu::IndexFormat::Uint32);
        pass.set_bind_group(1, material_bind_groups[material]);
        pass.draw_indexed(indices, 1, 0, 0, s.terrain_first + static_cast<std::uint32_t>(i));
        ++stats.draw_calls;
    }
}

void Renderer::encode_ao(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                         const Scene& scene, const FrameView& view, std::uint32_t width, std::uint32_t height) {
    auto target = ao ? ao->depth_target(device, width, height) : std::nullopt;
    if (!target) return;
    const std::uint32_t half_width = target->first.size().width, half_height = target->first.size().height;
    {
        gpu::DepthAttachment depth;
        depth.view = target->second;
        gpu::RenderPass pass = encoder.begin_render_pass({"ks-render ao depth prepass", {}, depth});
        pass.set_pipeline(ao->prepass);
        pass.set_bind_group(0, frame_bind_group);
        pass.set_vertex_buffer(1, instance_buffer);
        GpuSink sink(pass, *this);
        publish_ao_draws(ao_prepass_draws(scene, mesh_draw_info(), material_tables(), texture_cutout, mesh_sway,
                                          scratch_.opaque_groups, sink));
    }
    const Vec4 lens{view.camera.near, view.camera.far, 1.0f / std::max(view.tan_half_fov, 1e-6f), view.aspect};
    ao->encode(device, queue, encoder, target->second, lens, view.camera.eye, view.camera.target, view.camera.up,
               half_width, half_height);
}

void Renderer::draw_precipitation(gpu::RenderPass& pass, double clock, FrameStats& stats) {
    precipitation::set_draw_counters({});
    if (!precipitation || !has_light || light.sky_kind == 0 || !precipitation_on) return;
    const auto look = weather_state.look(clock_state_.seconds);
    const auto ranges = precipitation::instance_ranges(look.rain, look.snow, rain_mode);
    if (ranges.empty()) return;
    pass.set_bind_group(0, frame_bind_group);
    pass.set_bind_group(1, precipitation->bind_group());
    pass.set_pipeline(precipitation->pipeline());
    precipitation::publish_animation_time(precipitation::animation_time(clock));
    precipitation::set_draw_counters(precipitation::draw_ranges(
        ranges, stats.main_triangles, stats.draw_calls,
        [&](std::uint32_t first, std::uint32_t end) { pass.draw(6, end - first, 0, first); }));
}

void Renderer::encode_pass_tail(gpu::RenderPass& pass, const Scene& scene, FrameStats& stats) {
    GpuSink sink(pass, *this);
    draw_pass_tail(scene, mesh_draw_info(), material_tables(), scratch_, stats, sink);
}

}  // namespace ks::render
