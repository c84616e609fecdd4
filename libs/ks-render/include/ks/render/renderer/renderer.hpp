// The renderer: `Renderer::create` turns one `Scene` into everything the GPU needs to draw it
// into a colour target of a given format (pipelines from the Gpu's pipeline cache, frame and
// instance buffers, shadow maps, samplers, meshes, textures, materials, the terrain surface and
// its ground arrays, the passes made at construction); `encode_frame` records one frame in its
// stage order into one command encoder and submits it; `capture` draws a frame offscreen and
// reads it back.
//
// Ownership and threads: a Renderer is built on any thread, then owned by whoever draws (one
// thread at a time calls `encode_frame`; the frame lock keeps two frames apart). The published
// rows and counters, the frame targets and the instance buffer have their own locks and may be
// read from other threads. Every GPU object is a shared handle; dropping the renderer hands them
// to the device, which destroys each once the last submitted frame that used it has finished.
//
// Passes whose bodies belong elsewhere (sky, water, weather maps, precipitation, ambient
// particles, fog veil, effects, the GPU skinning) are small stand-ins or seams here with the
// presence rules and the objects the renderer's own bind groups need. A frame runs the CPU stages
// (prepare, cull, instances, sort; frame_lists.hpp), the skinning stage's reach test, the glare
// mask and glare, the still and moving shadow passes, the occlusion prepass and openness, the
// water mirror, the cloud march, the main pass (sky, cloud deck, terrain, objects, silhouettes,
// figures, fading figures, glare composite, translucent parts) and bloom; the stages of the
// absent passes keep their "absent" form (marks and rows, no work).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/capture/picture.hpp"
#include "ks/render/gpu/context.hpp"
#include "ks/render/gpu/gpu.hpp"
#include "ks/render/lists/lists.hpp"
#include "ks/render/pipelines/pipelines.hpp"
#include "ks/render/post/ao.hpp"
#include "ks/render/post/bloom.hpp"
#include "ks/render/post/clouds.hpp"
#include "ks/render/post/precipitation.hpp"
#include "ks/render/post/godrays.hpp"
#include "ks/render/renderer/clock.hpp"
#include "ks/render/renderer/frame_inputs.hpp"
#include "ks/render/renderer/frame_lists.hpp"
#include "ks/render/renderer/frame_values.hpp"
#include "ks/render/renderer/mirror.hpp"
#include "ks/render/renderer/skinning.hpp"
#include "ks/render/scene/scene.hpp"
#include "ks/render/weather/weather.hpp"

namespace ks::render {

// What a renderer recognises it already holds: textures by `TextureKey` (lists.hpp) and meshes.
struct MeshKey {
    std::string name;
    std::uint64_t vertex_count = 0;
    std::uint64_t index_count = 0;
    friend bool operator==(const MeshKey&, const MeshKey&) = default;
};

// One GPU texture with its default view, its linear view (the non-sRGB twin for the sRGB
// formats) and its byte size.
struct TextureRecord {
    gpu::Texture texture;
    gpu::TextureView view;
    gpu::TextureView linear_view;
    std::uint64_t bytes = 0;
};

// A mesh on the GPU: its vertex and index buffers, and where it starts in them (a mesh with
// buffers of its own starts at 0 and has shared-buffer number 0).
struct MeshRange {
    gpu::Buffer vertices;
    gpu::Buffer indices;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_count = 0;
    std::uint32_t shared_buffer = 0;
    std::uint32_t base_vertex = 0;
    std::uint32_t first_index = 0;
};

// What the GPU skinning of the figure code receives each frame besides the skin state.
struct SkinEncodeInputs {
    const gpu::Device& device;
    const gpu::Queue& queue;
    gpu::CommandEncoder& encoder;
    const std::vector<MeshRange>& meshes;
    const std::map<std::uint64_t, std::uint32_t>& skinned_index;  // figure mesh -> node
    const std::vector<Mat4>& transforms;
};

// A pending ground fill job (see `Renderer::fill_ground_layers`).
struct GroundFillJob {
    std::vector<std::uint32_t> layer_map;  // array layer per source position
    std::uint64_t array_index = 0;         // 0 base, 1 second, 2 light map, 3 normal
    std::uint64_t cursor = 0;
    std::uint64_t end = 0;
    std::uint8_t second_set = 0;
    std::uint8_t normal = 0;
};

// A 2D array texture with one slice a ground layer.
struct GroundArray {
    TextureRecord record;
    std::uint32_t slices = 0;
    std::uint32_t side = 0;
};

struct TerrainGpu {
    std::vector<GroundArray> ground;  // base, second (the base itself when shared), light map, normal
    TextureRecord cell_layers, cell_weights, light_map, contact, overlay_index, overlay_records, ground_table;
    gpu::Sampler light_map_sampler;
    gpu::Buffer chunks;
    std::uint32_t chunk_indices = 0;
    float side = 0;
    bool has_light_map = false;
    bool second_shares_base = false;
};

struct TerrainSummary {
    std::uint32_t side = 0;
    std::uint64_t mesh = 0;
    std::uint64_t base_layers = 0;
};

// The renderer's GPU timer: marks (stage words) written into a 32-entry query set.
struct Timestamps {
    std::uint8_t mode = 2;  // 0 marks on the encoder, 1 also inside passes, 2 off
    std::mutex mutex;
    std::vector<std::string> marks;
    gpu::QuerySet queries;
    gpu::Buffer resolve;
    gpu::Buffer read;
    float period = 1;
    void mark(gpu::CommandEncoder& encoder, const std::string& word);
    // A mark inside a render pass (only when marks inside passes are on).
    void mark_in_pass(gpu::RenderPass& pass, const std::string& word);
    void resolve_marks(gpu::CommandEncoder& encoder);
};

// The multisampled and scene-copy targets cached between frames.
struct FrameTargets {
    std::optional<TextureRecord> msaa_colour, msaa_depth, scene_copy, scene_depth;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A stand-in pass: present or not, with its name; its body comes with its own subsystem.
struct StandInPass {
    std::string name;
};

// The sky's objects the renderer binds: its bind group layout (one dynamic uniform), the view
// uniform, the cube with its view and sampler, its bind group.
struct SkyResources {
    gpu::BindGroupLayout layout;
    gpu::Buffer view_uniform;
    TextureRecord cube;
    gpu::TextureView cube_view;
    gpu::Sampler cube_sampler;
    gpu::BindGroup group;
};

// The eight face slots of talking figures: a 128-byte parameter record each (uploaded into the
// face slots buffer by the next frame when `changed` is set), and the slot of each mesh index
// that owns one. Guarded by the renderer's `face_slot_lock`.
struct FaceSlots {
    std::array<std::array<std::uint8_t, 128>, 8> records{};
    bool changed = false;
    std::map<std::uint64_t, std::uint32_t> slots;
};
static_assert(sizeof(FaceSlots::records) == 1024);

// The mirror the water reflects the world in, for one camera and aspect (see `mirror_view`).
struct MirrorView {
    bool water_in_view = false;
    float plane = 0;  // world height of the mirror plane
    bool valid = false;
    Mat4 view_proj = kIdentity;
    Vec3 eye{};
};

// What the water search is given: the camera's eye and target, its view basis (forward, side,
// true up) and the half-width and half-height of its view at distance 1.
struct MirrorQuery {
    Vec3 eye{}, target{}, forward{}, side{}, up{};
    float half_width = 0, half_height = 0;
};
// The water search: the height of the mirror plane in view, or none.
using MirrorSearch = std::function<std::optional<float>(const MirrorQuery&)>;

// The mirrored camera over the plane y = `plane`: the reflected view-projection (widened by the
// guard factor, everything below the plane behind its near clip) and the mirrored eye.
MirrorView mirror_camera(const Camera& camera, float aspect, float plane, float guard);

// The sun's shadow view: the light view-projection around the focus, and the two elevations.
struct SunShadowView {
    Mat4 view_proj = kIdentity;
    float sun_elevation = 0;     // degrees
    float shadow_elevation = 0;  // degrees, after the floor
};
// The light view-projection for a sun direction, a shadow level (0 simple, 1 normal, 2 high), a
// focus point and a box extent: the direction snapped to 1/24 steps at level normal, its height
// floored to 15 degrees with HALVENDOR_SHADOW_FLOOR, the focus snapped to 8-unit steps; an
// orthographic box of `extent` half-width looking along -direction.
SunShadowView light_view_projection(Vec3 sun, std::uint8_t level, Vec3 focus, float extent);

class Renderer {
  public:
    // Builds the renderer (see the header comment); the first failing step's error otherwise.
    static Result<std::unique_ptr<Renderer>> create(const gpu::Gpu& gpu, const Scene& scene,
                                                    gpu::TextureFormat target_format,
                                                    const Renderer* previous,
                                                    const std::vector<TextureRecord>& shared_textures,
                                                    bool defer_ground_arrays);
    // Opens a Gpu and builds a renderer for the scene in rgba8unorm-srgb; none without adapter.
    static Result<std::optional<std::pair<std::unique_ptr<Renderer>, gpu::Gpu>>> open_offscreen(
        const Scene& scene);

    // Writes pending ground layers within a byte budget (0: none) and a time budget in
    // milliseconds (0 or less: none); true when no job is pending any more.
    bool fill_ground_layers(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                            std::uint64_t byte_budget, double time_budget_ms);

    // Records and submits one frame (see the header comment).
    void encode_frame(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                      const gpu::TextureView& colour, const gpu::TextureView& depth, std::uint32_t width,
                      std::uint32_t height);
    // Draws one frame into textures of its own and reads the colour back.
    Result<RgbaPicture> capture(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                                std::uint32_t width, std::uint32_t height, gpu::TextureFormat format);

    // Readers (copies under their locks).
    std::vector<std::pair<std::string, double>> stage_times() const;
    FrameStats frame_stats() const;
    std::vector<std::string> gpu_marks();
    // How many times the frame targets were made (for diagnostics and tests).
    std::uint64_t frame_targets_made() const;
    // Whether the last frame drew the water and translucent parts in a second pass (read between
    // frames).
    bool two_pass_frame() const { return two_pass_; }
    void set_camera(const Camera& camera) { camera_ = camera; }
    // Copies the transforms that changed (the first min(list, node count)); a changed still
    // caster (kind 1) raises `still_shadows_dirty`. A NaN on either side counts as a change.
    void set_node_transforms(std::span<const Mat4> transforms);
    // Rebuilds the per-node fade list: values below 0 (and NaN) become 0, the list grows with
    // zeros up to each index, a later entry for an index wins; indices past the scene's nodes
    // are dropped.
    void set_node_fades(std::span<const std::pair<std::uint64_t, float>> fades);
    // The 80-byte instance record of one node for a frame seen from `eye`, with the face slot
    // of each mesh that has one.
    InstanceRecord instance_record(const Scene& scene, Vec3 eye,
                                   const std::map<std::uint64_t, std::uint32_t>& face_slots,
                                   std::size_t node) const;
    // The mirror view for a camera and aspect; the water search runs only when the camera, the
    // field of view or the aspect changed since the last search (HALVENDOR_NO_MIRROR_CACHE: every
    // call). Any thread; the cache has its own lock.
    MirrorView mirror_view(const Camera& camera, float aspect);
    // The sun's shadow view for the stored camera (the held sun direction, else the light
    // record's); also stores the two elevations process-wide (`shadow_elevations`).
    SunShadowView sun_shadow_view() const;
    // One byte a node: 1 when the node is seen by the camera, casts into the sun's view, shows in
    // the mirror, or is named by a silhouette. Only figures are tested unless
    // HALVENDOR_DRAWN_ALL is present.
    std::vector<std::uint8_t> drawn_nodes(const Scene& scene, std::uint32_t width, std::uint32_t height);
    // Stores the silhouette list (kept as it is when equal to the stored one).
    void set_silhouettes(std::span<const Silhouette> entries);
    const std::vector<Silhouette>& silhouettes() const { return silhouette_list_; }
    // The frame's working lists (read them only between frames).
    const FrameScratch& frame_lists() const { return scratch_; }
    // The time of day (a day fraction, wrapped). Nothing without a light record or for a day
    // that is not finite. The sun of the hour becomes the held sun direction (kept while it
    // moves less than 0.01 degrees); the day value is kept while it moves less than about six
    // seconds of a day. The light record is the light sets of the previous and the current
    // weather kind blended by the weather's blend factor and dimmed by the weather's dimming;
    // while the scene carries one light record, that record is the light set of every kind.
    // When the record's sun angle moved 0.05 degrees or more from the baked one (or nothing is
    // baked), a thread "ks-render light map" bakes the terrain's light map; the next frame's
    // `take_light_map` uploads it.
    void set_day_time(float day);
    // Schedules a weather kind for `duration` seconds (0 or less: the tuning value hold_seconds):
    // stores the event and starts the change now. Nothing without a light record.
    void set_weather(std::uint8_t kind, float duration);
    // Drops what depends on elapsed time: the weather's last stepped time (so the clock starts
    // again), the wet bookkeeping, the baked light map flag (so the next day time bakes again)
    // and a bake in flight (its result is ignored).
    void forget_time_state();
    // The weather state as one line of text (kind, rain, snow, deck, wind, cover, climate...).
    std::string weather_summary() const;
    // Takes a finished light map bake (with HALVENDOR_SYNC_SWEEP: waits for it) and writes it
    // into the terrain's light map texture when it has the terrain's cell count; records the
    // requested sun angle as the baked one. Called first in every frame.
    void take_light_map(const gpu::Queue& queue);
    // Whether a baked light map is on the GPU and the sun angle it was baked for.
    std::pair<bool, float> baked_light_map() const;
    // Whether a light map bake is in flight.
    bool light_map_bake_in_flight() const;
    // The simulation clock (see clock.hpp): start at a tick once, then advance tick by tick.
    void start_clock(std::uint64_t tick);
    void advance_clock(std::uint64_t tick, bool long_catch_up);
    void advance_clock_short(std::uint64_t tick) { advance_clock(tick, false); }
    const ClockState& clock() const { return clock_state_; }
    const DayState& day() const { return day_state_; }
    // Hands the program's fog-of-war overlay to the fog veil, which uses it from its next frame.
    void set_overlay_handles(const OverlayHandles& overlay) { fog_veil::set_overlay(fog_veil_overlay, overlay); }
    // Stores the sea look; the flash becomes 0 for look 0, else the flash clamped to 0..1.
    // Answers the stored flash.
    float set_sea_look(std::uint8_t look, float flash);
    // Applies one skinned mesh update of a frame packet: a face change (under `skin_lock`, then
    // `face_slot_lock`), a stored pose, or vertices written into the mesh's range. An index past
    // the meshes, or a mesh without a buffer, changes nothing.
    void update_skinned_node(const gpu::Queue& queue, const SkinnedMeshUpdate& update);
    // Writes vertices into a mesh's range from `first` (those past the range are dropped); a
    // write from vertex 0 drops the mesh's stored poses.
    void write_mesh_vertices(const gpu::Queue& queue, std::uint64_t mesh, std::uint64_t first,
                             std::span<const ObjectVertex> vertices);
    // The mirror targets' size and generation (0 x 0, 0 before the first mirror), any thread.
    std::array<std::uint64_t, 3> mirror_targets() const;
    // The vertices the last write put into a range (for tests).
    std::uint64_t last_vertex_write() const { return last_vertex_write_; }

    // Construction facts.
    gpu::TextureFormat target_format = gpu::TextureFormat::Rgba8UnormSrgb;
    std::uint32_t sample_count = 1;
    bool metal_enabled = true;
    bool reflection_enabled = true;
    std::uint8_t clouds_mode = 2;
    std::uint8_t rain_mode = 2;
    bool precipitation_on = true;

    // Pipelines and layouts.
    std::vector<gpu::RenderPipeline> material_pipelines;
    gpu::RenderPipeline terrain_pipeline, shadow_pipeline, silhouette_pipeline, sky_pipeline,
        reflection_object_pipeline, reflection_terrain_pipeline, reflection_sky_pipeline;
    gpu::BindGroupLayout frame_layout, material_layout, water_material_layout, shadow_layout, terrain_layout;

    // Frame uniforms, instances, shadows, sampling.
    gpu::Buffer frame_buffer, reflection_frame_buffer;
    gpu::BindGroup frame_bind_group, reflection_frame_bind_group;
    std::uint32_t instance_capacity = 0;
    gpu::Buffer instance_buffer;
    std::array<TextureRecord, 2> shadow_maps;  // still casters, the sampled map
    std::uint32_t shadow_side = 1;
    gpu::Sampler shadow_sampler;
    gpu::BindGroup shadow_bind_group;
    gpu::Buffer face_slots_buffer;
    FaceSlots face_slots;
    std::mutex face_slot_lock;
    SkinState skin_state;
    std::mutex skin_lock;  // taken before face_slot_lock
    TextureRecord weather_maps;
    gpu::Sampler weather_sampler;
    gpu::Sampler world_sampler;

    // Scene geometry, textures, materials.
    std::vector<MeshRange> mesh_ranges;
    std::vector<MeshKey> mesh_keys;
    std::vector<TextureRecord> slot_textures;  // per slot, then "white" and "flat normal"
    std::vector<gpu::TextureView> scene_textures, normal_textures;
    std::vector<TextureKey> texture_keys, skip_keys;
    std::map<std::pair<TextureKey, gpu::TextureFormat>, std::vector<std::pair<SlotFacts, std::size_t>>>
        texture_index;  // -> (alpha facts, slot) of each placeholder made
    std::vector<std::size_t> skip_indices;
    std::vector<gpu::Buffer> material_uniforms;
    std::vector<gpu::BindGroup> material_bind_groups;
    std::vector<std::array<gpu::TextureView, 3>> material_views;  // diffuse, specular, normal
    std::vector<gpu::BindGroup> water_materials;
    std::vector<std::optional<std::size_t>> water_material_index;
    std::vector<std::array<std::uint8_t, 2>> pipeline_choice;  // per material: blend kind, depth write
    std::vector<std::uint8_t> opaque, texture_cutout, single_sided;
    std::vector<float> half_heights;
    std::vector<std::uint8_t> all_unlit;                          // per mesh
    std::vector<std::uint8_t> smooth_cutout, water_class, decal;  // per material
    std::vector<MeshBounds> mesh_bounds;                          // per mesh
    std::vector<std::uint8_t> mesh_casts;  // per mesh: it has an opaque part (casts shadows)
    std::vector<float> mesh_sway;          // per mesh: the largest sway of its materials
    std::uint64_t node_count = 0;
    std::uint64_t upload_flushes = 0;  // 256 MiB flushes during construction

    // Terrain.
    std::optional<TerrainGpu> terrain;
    gpu::BindGroup terrain_bind_group;
    std::optional<TerrainSummary> terrain_summary;
    std::vector<TerrainTile> terrain_tiles;  // the terrain mesh's parts as tiles
    std::uint32_t terrain_fingerprint = 0xf9f3a14eu;
    std::vector<GroundFillJob> ground_fill_jobs;

    // Scene records and passes.
    Camera camera_;
    SceneLight light;
    bool has_light = false;
    SkyResources sky;
    std::unique_ptr<AoPass> ao;
    TextureRecord ao_result;  // the occlusion pass's openness image and its sampler
    gpu::Sampler ao_sampler;
    std::uint8_t water_multisample = 0;
    std::uint8_t water_has_water = 0;
    // The weather state (stepped by the clock), the scheduled weather event (kind 255: none) and
    // the weather's dimming amount (0 until the weather provides one).
    Weather weather_state;
    std::uint8_t weather_event_kind = 255;
    float weather_event_end = 0;
    float weather_dimming = 0;
    // The scene's own light record, the light set of every weather kind.
    SceneLight scene_light;
    // The terrain's light map source: its heights (shared with the bake thread) and side; none
    // when the terrain has no light map.
    std::shared_ptr<const std::vector<std::uint16_t>> light_map_heights;
    std::uint32_t light_map_size = 0;
    // The light map's second plane, kept on the CPU: a baked map is uploaded beside it.
    std::vector<std::uint8_t> light_map_second;
    std::unique_ptr<GodrayPass> godrays;  // under a lit sky of kind 1, unless HALVENDOR_GODRAYS is "0"
    std::unique_ptr<CloudPass> clouds;  // under a lit sky of kind 1
    std::unique_ptr<BloomPass> bloom;  // made when the bloom switch is on at construction
    // Rain and snow, with the water field it reads (made from `water_field` at construction).
    std::unique_ptr<precipitation::Precipitation> precipitation;
    precipitation::MapTexture precipitation_field;
    StandInPass ambient_particles{"ambient particles"}, fog_veil{"fog veil"};
    // The fog veil's overlay and the ambient particle system (frame_inputs.hpp).
    FogVeilOverlay fog_veil_overlay;
    AmbientParticles ambient_state;
    Timestamps timestamps;
    std::chrono::steady_clock::time_point created_at;
    // Per-node state: transforms and kind bytes from the scene, the fade list, the still-caster
    // flag (set, so that the first shadowed frame draws the still map).
    std::vector<Mat4> node_transforms;
    std::vector<std::uint8_t> node_kinds;
    std::vector<float> node_fades;
    std::atomic<bool> still_shadows_dirty{true};
    // The held sun direction (kept by the day-time setter; preferred by the shadow view).
    std::optional<Vec3> held_sun;
    // The frame's shadow distance from the caller (none: the camera's own distance).
    std::optional<float> frame_shadow_distance;
    // The water search of the mirror view (none by default: no water in view) and the water
    // field of the water renderer (none until one is given).
    MirrorSearch water_search;
    std::optional<WaterField> water_field;
    // The sea look (0..3) and its flash amount.
    std::uint8_t sea_look = 0;
    float sea_flash = 0;
    // The caller's per-frame overrides (clock, fog distance, shadow softness, shadow box).
    FrameOverrides overrides;
    // The view values of the last frame encoded.
    FrameView last_view;
    // The frame block of the last frame encoded, as written to the frame buffer.
    FrameBlock last_block;

  private:
    Renderer() = default;
    NodeTables node_tables(const Scene& scene) const;
    InstanceTables instance_tables(const Scene& scene) const;
    MaterialTables material_tables() const;
    std::optional<std::uint64_t> terrain_mesh(const Scene& scene) const;
    const std::vector<MeshDrawInfo>& mesh_draw_info();
    void encode_main_pass(const gpu::Device& device, gpu::RenderPass& pass, const Scene& scene,
                          const FrameView& view, bool sky_frame, bool glare, const gpu::TextureView* deck_depth,
                          FrameStats& stats);
    void draw_terrain(gpu::RenderPass& pass, const Scene& scene, const FrameView& view, FrameStats& stats);
    // The terrain nodes' tiles within `reach` of `eye` and in `frustum` (the caller sets the
    // pipeline and group 1); adds to `draws` and `triangles`, answers the tiles kept.
    std::uint32_t draw_terrain_tiles(gpu::RenderPass& pass, const Scene& scene, Vec3 eye, float reach,
                                     const Frustum& frustum, std::uint32_t& draws, std::uint64_t& triangles);
    void draw_silhouettes(gpu::RenderPass& pass, const Scene& scene, FrameStats& stats);
    void encode_shadows(gpu::CommandEncoder& encoder, const Scene& scene, bool redraw_still, FrameStats& stats);
    void encode_ao(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                   const Scene& scene, const FrameView& view, std::uint32_t width, std::uint32_t height);
    void encode_reflection(const gpu::Device& device, gpu::CommandEncoder& encoder, const Scene& scene,
                           const FrameView& view, const MirrorView& mirror, const std::array<double, 4>& clear,
                           bool sky_frame, std::uint32_t width, std::uint32_t height, FrameStats& stats);
    void encode_glare_mask(gpu::CommandEncoder& encoder, const Scene& scene, FrameStats& stats);
    void encode_pass_tail(gpu::RenderPass& pass, const Scene& scene, FrameStats& stats);
    // Rain and snow into an open pass: the weather's ranges under a lit sky while the
    // precipitation switch is on; publishes the animation time of the frame clock `clock`.
    void draw_precipitation(gpu::RenderPass& pass, double clock, FrameStats& stats);
    void encode_skinning(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder& encoder,
                         const FrameView& view, const MirrorView& mirror);

    struct MirrorCache {
        std::uint32_t answer = 2;  // 0 no water, 1 water, 2 no entry
        float plane = 0;
        Vec3 eye{}, target{}, up{};
        float fov = 0, aspect = 0;
    };
    std::mutex mirror_mutex_;
    MirrorCache mirror_cache_;
    std::vector<Silhouette> silhouette_list_;
    ClockState clock_state_;
    DayState day_state_;
    // The light map bake: the shared record (whether a baked map is on the GPU, its sun angle)
    // and the hand-over (the result channel of the bake in flight, the angle it was asked for).
    // Each has its own lock; they are taken one after the other, never nested.
    struct BakeChannel {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<std::vector<std::uint8_t>> result;
        bool gone = false;  // the bake thread ended (with or without a result)
    };
    // The bake threads started and not yet joined: a finished one is joined when the next bake
    // starts, the rest when the renderer goes (a dropped bake runs to its end).
    struct BakeThreads {
        std::vector<std::pair<std::thread, std::shared_ptr<BakeChannel>>> running;
        void join_finished();
        ~BakeThreads();
    };
    BakeThreads bake_threads_;
    mutable std::mutex bake_record_mutex_;
    bool light_map_baked_ = false;
    float baked_angle_ = 0;
    mutable std::mutex handover_mutex_;
    std::shared_ptr<BakeChannel> bake_in_flight_;
    float requested_angle_ = 0;
    void start_light_map_bake(const LightSet& a, const LightSet& b, float t);
    ClockSteps clock_steps();
    FrameScratch scratch_;
    std::vector<FadingDraw> fading_;
    std::map<std::uint64_t, std::uint32_t> frame_face_slots_;  // the frame's copy of the slot map
    std::map<std::uint64_t, std::uint32_t> skinned_index_;     // figure mesh -> node, by prepare
    std::uint64_t last_vertex_write_ = 0;
    bool two_pass_ = false;
    std::vector<FigureDraw> shared_casters_;
    struct MirrorTargets {
        TextureRecord colour, depth;
        std::uint64_t generation = 0;
        std::uint32_t width = 0, height = 0;
        bool depth_sampled = false;
    };
    mutable std::mutex mirror_targets_mutex_;
    std::optional<MirrorTargets> mirror_targets_;
    std::atomic<std::uint64_t> mirror_generation_{0};
    std::vector<MeshDrawInfo> mesh_info_;
    std::mutex still_mutex_;
    bool still_valid_ = false;
    Mat4 still_view_proj_{};

    mutable std::mutex frame_scratch_;  // the frame lock
    mutable std::mutex targets_mutex_;
    FrameTargets frame_targets_;
    std::uint64_t targets_made_ = 0;
    mutable std::mutex stats_mutex_;
    FrameStats frame_stats_;
    mutable std::mutex rows_mutex_;
    std::vector<std::pair<std::string, double>> stage_times_;
};

// The terrain fingerprint: FNV-1a 32 over whole values (side, base layer count, height count,
// each height); 0xf9f3a14e without terrain.
std::uint32_t terrain_fingerprint(const Scene& scene);
// A 4 x 4 slot of one BC5 block whose two channels are 128: a flat normal.
TextureSlot flat_normal_placeholder(const std::string& name);
// The sun and shadow elevations (degrees) of the last sun shadow view, any thread.
std::pair<float, float> shadow_elevations();
// The view-projection of a camera for an aspect ratio (Camera::view_projection).
Mat4 camera_view_projection(const Camera& camera, float aspect);

}  // namespace ks::render
