// Renderer construction in its fixed order: sample count, switches, the pipeline set (from the
// Gpu's cache or built), AO, sky and the sky pipelines (lap "sky"), per-material and per-mesh
// tables, frame and instance buffers, the light record, shadow maps and the shadow bind group,
// water (lap "water"), meshes (lap "meshes"), the world sampler and the textures (lap
// "textures"), "white", "flat normal" and the materials (lap "materials"), the terrain surface
// (lap "terrain"), the passes (lap "passes"), then the weather, the timer, the fingerprint and
// bloom; last, unless deferred, the ground layers are filled.
#include "ks/render/renderer/renderer.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"
#include "ks/render/post/precipitation.hpp"
#include "ks/render/switches/switches.hpp"
#include "renderer_internal.hpp"
#include "switches/switch_text.hpp"

namespace ks::render {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The default light record of a scene without one.
SceneLight default_light() {
    SceneLight l;
    const float v[40] = {0.354914f, 0.912636f, 0.202808f, 0.4f,  0.4f,  0.4f,  0.6f,  0.6f,
                         0.6f,      1.0f,      1.0f,      1.0f,  0.5f,  0.5f,  0.5f,  -1.0f,
                         0.5f,      0.05f,     0.06f,     0.09f, 0.05f, 0.06f, 0.09f, 0.05f,
                         0.06f,     0.09f,     3000.0f,   0.0f,  0,     0,     0,     0,
                         0,         0,         0,         0,     0,     0,     0,     3000.0f};
    std::copy(std::begin(v), std::end(v), l.values.begin());
    return l;
}

// The weather's start record from the climate values: the start kind and its value (the map's
// coldness), the first change delay, the seed, and a blend time already run out.
WeatherStart weather_start(const ClimateValues& c) {
    WeatherStart w;
    const float a = c.first_share, b = c.second_share, v = c.value;
    bool kind0 = false;
    if (a >= 0.15f) {
        if (b >= 0.1f && b > a)
            kind0 = true;
        else
            w.start_kind = 2, w.snow_palette = 0;
    } else if (b >= 0.1f) {
        kind0 = true;
    } else {
        w.start_kind = c.kind < 6 ? c.kind : 0;
        w.snow_palette = v;
    }
    if (kind0) {
        w.start_kind = 0;
        w.snow_palette = v > 0.12f ? v : 0.12f;
    }
    w.next_change = 480.0f + 420.0f * static_cast<float>((c.seed >> 3) & 1023) / 1024.0f;
    w.random_state = c.seed ^ 0x2a319c6bu;
    w.transition_start = -game::tuning::value(game::tuning::weather::transition_seconds);
    return w;
}

}  // namespace

Mat4 camera_view_projection(const Camera& c, float aspect) {
    float near = c.near, far = c.far;
    if (!(near > 0 && near < far)) near = 0.1f, far = 1000.0f;
    if (!(std::isfinite(aspect) && aspect > 1e-6f)) aspect = 1.0f;
    const float f = 1.0f / std::tan(c.fov_y_degrees * 3.14159265f / 360.0f);
    const float q = far / (far - near);
    const Mat4 projection{f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, q, 1, 0, 0, -near * q, 0};
    return mat4_mul(projection, mat4_look_at(c.eye, c.target, c.up));
}

std::uint32_t terrain_fingerprint(const Scene& scene) {
    if (!scene.terrain) return 0xf9f3a14eu;
    const auto& t = *scene.terrain;
    std::uint32_t h = 2166136261u;
    auto feed = [&](std::uint64_t v) { h = (h ^ static_cast<std::uint32_t>(v)) * 16777619u; };
    feed(t.side);
    feed(t.ground_base.size());
    feed(t.heights.size());
    for (auto height : t.heights) feed(height);
    return h;
}

Result<std::unique_ptr<Renderer>> Renderer::create(const gpu::Gpu& gpu, const Scene& scene,
                                                   gpu::TextureFormat target_format, const Renderer* previous,
                                                   const std::vector<TextureRecord>& shared_textures,
                                                   bool defer_ground_arrays) {
    std::unique_ptr<Renderer> r(new Renderer());
    const auto& device = gpu.device;
    const auto& queue = gpu.queue;
    r->target_format = target_format;
    // 1. Sample count.
    r->sample_count = gpu::msaa_sample_count(device, target_format);
    // 2. Switches read at every construction; the stopwatches.
    r->metal_enabled = !switch_text::exact_word("HALVENDOR_METAL", "0");
    const bool profile = switch_text::raw("HALVENDOR_PROFILE").has_value();
    const bool no_cache = switch_text::raw("HALVENDOR_NO_PIPELINE_CACHE").has_value();
    const auto start = Clock::now();
    auto lap_at = start;
    std::vector<std::pair<const char*, double>> laps;
    auto lap = [&](const char* name) {
        if (!profile) return;
        laps.emplace_back(name, ms_since(lap_at));
        lap_at = Clock::now();
    };

    // 3. The pipeline set.
    std::shared_ptr<const PipelineSet> set;
    const auto key = std::make_pair(target_format, r->sample_count);
    if (!no_cache && gpu.pipeline_cache) {
        std::lock_guard lock(gpu.pipeline_cache->mutex);
        if (auto it = gpu.pipeline_cache->sets.find(key); it != gpu.pipeline_cache->sets.end())
            set = it->second;
    }
    const bool reused = set != nullptr;
    if (!set) {
        set = build_pipeline_set(device, target_format, r->sample_count);
        if (!no_cache && gpu.pipeline_cache) {
            std::lock_guard lock(gpu.pipeline_cache->mutex);
            gpu.pipeline_cache->sets.insert_or_assign(key, set);
        }
    }
    if (profile)
        std::fprintf(stderr, "profile: pipelines %s for %s x%u in %.1f ms\n", reused ? "reused" : "built",
                     std::string(gpu::format_debug_name(target_format)).c_str(), r->sample_count,
                     ms_since(start));
    r->material_pipelines = set->material_pipelines;
    r->terrain_pipeline = set->terrain_pipeline;
    r->shadow_pipeline = set->shadow_pipeline;
    r->silhouette_pipeline = set->silhouette_pipeline;
    r->reflection_object_pipeline = set->reflection_object_pipeline;
    r->reflection_terrain_pipeline = set->reflection_terrain_pipeline;
    r->frame_layout = set->frame_layout;
    r->material_layout = set->material_layout;
    r->water_material_layout = set->water_material_layout;
    r->shadow_layout = set->shadow_layout;
    r->terrain_layout = set->terrain_layout;

    // 4. Ambient occlusion: its openness image and sampler go into every material bind group.
    r->ao = std::make_unique<AoPass>(device, queue, r->frame_layout, set->ao_depth_shader, set->ao_shader);
    r->ao_result.texture = r->ao->result;
    r->ao_result.view = r->ao_result.linear_view = r->ao->result_view;
    r->ao_result.bytes = std::uint64_t{kAoWidth} * kAoHeight;
    r->ao_sampler = r->ao->sampler;

    // 5. Sky resources and the sky pipelines.
    r->sky = detail_renderer::make_sky(device, queue);
    auto sky_pipelines = build_sky_pipelines(device, *set, r->sky.layout, target_format, r->sample_count);
    r->sky_pipeline = sky_pipelines.sky;
    r->reflection_sky_pipeline = sky_pipelines.reflection_sky;
    lap("sky");

    // 6. Per-material and per-mesh tables; frame and reflection buffers; the instance buffer.
    detail_renderer::material_tables(*r, scene);
    r->frame_buffer = device.create_buffer(
        {"ks-render frame", 2800, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    r->frame_bind_group = device.create_bind_group(
        {"ks-render frame", r->frame_layout, {{0, gpu::BufferBinding{r->frame_buffer, 0, 0}}}});
    r->reflection_frame_buffer = device.create_buffer(
        {"ks-render reflection frame", 2800, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    r->reflection_frame_bind_group =
        device.create_bind_group({"ks-render reflection frame",
                                  r->frame_layout,
                                  {{0, gpu::BufferBinding{r->reflection_frame_buffer, 0, 0}}}});
    r->node_count = scene.nodes.size();
    const std::uint64_t c = std::max<std::uint64_t>(scene.nodes.size(), 16);
    r->instance_capacity = static_cast<std::uint32_t>(2 * std::bit_ceil(c));
    r->instance_buffer = device.create_buffer({"ks-render instances", 80ull * r->instance_capacity,
                                               gpu::buffer_usage::Vertex | gpu::buffer_usage::CopyDst});

    // 7. The light record, shadow maps, weather maps, face slots, the shadow bind group.
    r->has_light = scene.light.has_value();
    r->light = scene.light ? *scene.light : default_light();
    if (scene.light) r->light.shadow = scene.light->shadow == 1 ? 1 : 0;
    r->shadow_side = r->has_light && r->light.shadow == 1
                         ? std::min(render::shadow_side(), device.limits().max_texture_dimension_2d)
                         : 1;
    const char* shadow_labels[2] = {"ks-render shadow map (still casters)", "ks-render shadow map"};
    for (int i = 0; i < 2; ++i) {
        r->shadow_maps[i].texture = device.create_texture(
            {shadow_labels[i],
             {r->shadow_side, r->shadow_side, 1},
             1,
             1,
             gpu::TextureDimension::D2,
             gpu::TextureFormat::Depth16Unorm,
             gpu::texture_usage::CopySrc | gpu::texture_usage::CopyDst | gpu::texture_usage::TextureBinding |
                 gpu::texture_usage::RenderAttachment});
        r->shadow_maps[i].view = r->shadow_maps[i].linear_view = r->shadow_maps[i].texture.create_view();
    }
    gpu::SamplerDescriptor shadow_sampler;
    shadow_sampler.label = "ks-render shadow sampler";
    shadow_sampler.mag = shadow_sampler.min = gpu::FilterMode::Linear;
    shadow_sampler.compare = gpu::CompareFunction::LessEqual;
    r->shadow_sampler = device.create_sampler(shadow_sampler);
    r->weather_maps = detail_renderer::solid_texture(device, queue, "ks-render weather maps",
                                                     gpu::TextureFormat::Rgba8Unorm, {0, 0, 0, 0});
    gpu::SamplerDescriptor weather_sampler;
    weather_sampler.label = "ks-render weather maps";
    weather_sampler.mag = weather_sampler.min = gpu::FilterMode::Linear;
    r->weather_sampler = device.create_sampler(weather_sampler);
    r->face_slots_buffer = device.create_buffer(
        {"ks-render face slots", 1024, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    const std::vector<std::uint8_t> zeros(1024, 0);
    queue.write_buffer(r->face_slots_buffer, 0, zeros);
    r->shadow_bind_group = device.create_bind_group({"ks-render shadow",
                                                     r->shadow_layout,
                                                     {{0, r->shadow_maps[1].view},
                                                      {1, r->shadow_sampler},
                                                      {2, r->sky.cube_view},
                                                      {3, r->sky.cube_sampler},
                                                      {4, r->weather_maps.view},
                                                      {5, r->weather_sampler},
                                                      {6, gpu::BufferBinding{r->face_slots_buffer, 0, 0}}}});

    // 8. Water: its two bytes.
    r->water_multisample = r->sample_count >= 2 ? 1 : 0;
    r->water_has_water = std::any_of(scene.materials.begin(), scene.materials.end(),
                                     [](const Material& m) { return m.look.kind == 4; })
                             ? 1
                             : 0;
    lap("water");

    // 9. Meshes.
    detail_renderer::upload_meshes(*r, device, queue, scene);
    lap("meshes");

    // 10. The world sampler; the scene textures.
    gpu::SamplerDescriptor world;
    world.label = "ks-render world sampler (anisotropic 8x)";
    world.address = {gpu::AddressMode::Repeat, gpu::AddressMode::Repeat, gpu::AddressMode::Repeat};
    world.mag = world.min = world.mip = gpu::FilterMode::Linear;
    world.lod_min = mip_skip_enabled() ? 1.0f : 0.0f;
    world.anisotropy = gpu::anisotropy();
    r->world_sampler = device.create_sampler(world);
    std::uint64_t upload_counter = 0;
    detail_renderer::upload_textures(*r, device, queue, scene, shared_textures, upload_counter);
    lap("textures");

    // 11. "white", "flat normal", the materials; the water materials.
    auto white = detail_renderer::solid_texture(device, queue, "white", gpu::TextureFormat::Rgba8UnormSrgb,
                                                {255, 255, 255, 255});
    auto flat = detail_renderer::solid_texture(device, queue, "flat normal", gpu::TextureFormat::Rgba8Unorm,
                                               {128, 128, 0, 255});
    r->slot_textures.push_back(white);
    r->slot_textures.push_back(flat);
    detail_renderer::build_materials(*r, device, queue, scene, white, flat);
    lap("materials");

    // 12. The terrain surface.
    if (auto t = detail_renderer::build_terrain(*r, device, queue, scene); !t) return Unexpected(t.error());
    lap("terrain");

    // 13. The passes made here: godrays and clouds only under a sky light of kind 1.
    const bool sky_light = r->has_light && r->light.sky_kind == 1;
    if (sky_light && !switch_text::exact_word("HALVENDOR_GODRAYS", "0"))
        r->godrays = std::make_unique<GodrayPass>(device, queue,
                                                  scene.sky_textures ? scene.sky_textures->glare_atlas
                                                                     : std::optional<TextureSlot>{},
                                                  r->frame_layout,
                                                  r->material_layout, set->main_shader, set->godray_shader,
                                                  target_format,
                                                  r->sample_count, 1280, 720);
    r->clouds_mode = previous ? previous->clouds_mode : static_cast<std::uint8_t>(clouds::mode_from_env());
    if (sky_light)
        r->clouds = std::make_unique<CloudPass>(device, r->frame_layout, set->clouds_shader, target_format,
                                                r->sample_count, 1280, 720, device.limits().max_texture_dimension_2d,
                                                static_cast<CloudMode>(std::min<std::uint8_t>(r->clouds_mode, 2)));
    {
        std::vector<Mat4> transforms;
        transforms.reserve(scene.nodes.size());
        for (const auto& node : scene.nodes) transforms.push_back(node.transform);
        const std::uint32_t side = scene.terrain ? scene.terrain->side : 0;
        const std::span<const std::uint16_t> heights =
            scene.terrain ? std::span<const std::uint16_t>(scene.terrain->heights) : std::span<const std::uint16_t>{};
        auto cover = precipitation::build_cover(device, queue, scene, transforms, side, precipitation::kFieldCell);
        auto ground = precipitation::build_ground(device, queue, side, heights, 0.01f);
        r->precipitation_field =
            precipitation::build_field(device, queue, r->water_field ? &*r->water_field : nullptr);
        r->precipitation = std::make_unique<precipitation::Precipitation>(
            device, r->frame_layout, set->precipitation_shader, r->precipitation_field.view, std::move(cover), std::move(ground), target_format,
            r->sample_count);
    }
    lap("passes");

    // 14. The build line.
    if (profile) {
        double total = ms_since(lap_at);
        std::string parts;
        for (const auto& [name, ms] : laps) {
            total += ms;
            if (!parts.empty()) parts += ", ";
            parts += fmt::format("{} {:.1f}", name, ms);
        }
        std::fprintf(
            stderr, "profile: renderer build (%zu textures, %zu meshes, %zu materials) %.1f ms: %s\n",
            scene.textures.size(), scene.models.size(), scene.materials.size(), total, parts.c_str());
    }

    // 15. Reflection switch, weather, rain, timer, fingerprint, bloom.
    r->reflection_enabled = !switch_text::exact_word("HALVENDOR_REFLECTION", "0");
    // The map's climate byte is not part of the scene record yet: every map is temperate.
    r->weather_state = weather::make(weather_start(scene.climate), 0, false);
    r->scene_light = r->light;
    if (r->terrain && r->terrain->has_light_map && scene.terrain) {
        r->light_map_heights = std::make_shared<const std::vector<std::uint16_t>>(scene.terrain->heights);
        r->light_map_size = scene.terrain->side;
        r->light_map_second = scene.terrain->light_map->second;
    }
    r->rain_mode = previous ? previous->rain_mode : precipitation::rain_quality();
    detail_renderer::make_timestamps(r->timestamps, device);
    r->terrain_fingerprint = render::terrain_fingerprint(scene);
    if (bloom_enabled()) r->bloom = std::make_unique<BloomPass>(device, set->bloom_shader);
    r->camera_ = Camera{{scene.camera.eye[0], scene.camera.eye[1], scene.camera.eye[2]},
                        {scene.camera.target[0], scene.camera.target[1], scene.camera.target[2]},
                        {scene.camera.up[0], scene.camera.up[1], scene.camera.up[2]},
                        scene.camera.fov_y_degrees,
                        scene.camera.near,
                        scene.camera.far};
    for (const auto& node : scene.nodes) {
        r->node_transforms.push_back(node.transform);
        r->node_kinds.push_back(node.kind);
    }
    r->created_at = Clock::now();

    // 16. The ground layers, unless the caller fills them later.
    if (!defer_ground_arrays && !r->ground_fill_jobs.empty())
        r->fill_ground_layers(device, queue, scene, 0, 0);
    return r;
}

void Renderer::set_node_transforms(std::span<const Mat4> transforms) {
    const std::size_t n = std::min(transforms.size(), node_transforms.size());
    bool still_changed = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Mat4& next = transforms[i];
        Mat4& held = node_transforms[i];
        bool same = true;
        for (std::size_t k = 0; k < 16; ++k) same = same && next[k] == held[k];  // NaN != NaN
        if (same) continue;
        held = next;
        if (i < node_kinds.size() && node_kinds[i] == 1) still_changed = true;
    }
    if (still_changed) still_shadows_dirty = true;
}

void Renderer::set_node_fades(std::span<const std::pair<std::uint64_t, float>> fades) {
    node_fades.clear();
    for (const auto& [index, value] : fades) {
        // A fade for a node the scene does not have is never read; growing the list to it could
        // ask for any amount of memory.
        if (index >= node_transforms.size()) continue;
        const float v = value > 0 ? value : 0.0f;  // NaN compares false: 0
        if (index >= node_fades.size()) node_fades.resize(static_cast<std::size_t>(index) + 1, 0.0f);
        node_fades[static_cast<std::size_t>(index)] = v;
    }
}

InstanceRecord Renderer::instance_record(const Scene& scene, Vec3 eye,
                                         const std::map<std::uint64_t, std::uint32_t>& face_slots,
                                         std::size_t node) const {
    return make_instance(instance_tables(scene), scene, eye, face_slots, node);
}

std::optional<std::uint64_t> Renderer::terrain_mesh(const Scene& scene) const {
    if (terrain && scene.terrain && scene.terrain->mesh) return *scene.terrain->mesh;
    return std::nullopt;
}

NodeTables Renderer::node_tables(const Scene& scene) const {
    return {node_transforms, node_kinds, mesh_bounds, mesh_casts, mesh_sway, terrain_mesh(scene)};
}

InstanceTables Renderer::instance_tables(const Scene& scene) const {
    return {node_transforms, all_unlit, node_fades, has_light, terrain_mesh(scene)};
}

MaterialTables Renderer::material_tables() const {
    return {pipeline_choice,
            smooth_cutout,
            single_sided,
            water_class,
            decal,
            material_bind_groups.size(),
            material_pipelines.size()};
}

float Renderer::set_sea_look(std::uint8_t look, float flash) {
    sea_look = look;
    sea_flash = look == 0 ? 0.0f : (flash > 0 ? std::min(flash, 1.0f) : 0.0f);
    return sea_flash;
}

Result<std::optional<std::pair<std::unique_ptr<Renderer>, gpu::Gpu>>> Renderer::open_offscreen(
    const Scene& scene) {
    using Answer = std::optional<std::pair<std::unique_ptr<Renderer>, gpu::Gpu>>;
    auto opened = gpu::Gpu::open();
    if (!opened) return Unexpected(opened.error());
    if (!*opened) return Answer{};
    gpu::Gpu gpu = std::move(**opened);
    auto renderer = create(gpu, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    if (!renderer) return Unexpected(renderer.error());
    return Answer{std::make_pair(std::move(*renderer), std::move(gpu))};
}

}  // namespace ks::render
