// A world frame: the CPU stages (prepare's view values and frame block, cull, instances, sort)
// over 20,000 nodes and 60,000 parts, each reporting the heap allocations of its last
// iterations after warm-up (0 expected: the lists keep their capacity), and a 1280 x 720
// capture of the capture scene (the stand-in world with one figure and a pond) on the GPU (lavapipe unless VK_DRIVER_FILES names another
// driver). Reported: milliseconds per stage or frame.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <optional>

#include "alloc_count.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/renderer/frame_lists.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/testsupport/gpu.hpp"
#include "ks/testsupport/scene.hpp"

namespace {

using namespace ks::render;
namespace ts = ks::testsupport;

// 20,000 nodes over 100 meshes of 3 parts (opaque, blended, blended decal) on a 200 x 100 grid.
struct BigFrame {
    Scene scene;
    SceneTables tables_of_scene;
    std::vector<std::array<std::uint8_t, 2>> choice{{0, 1}, {2, 0}, {2, 0}};
    std::vector<std::uint8_t> zeros{0, 0, 0}, decal{0, 0, 1};
    Camera camera;
    CullView view;

    BigFrame() {
        ts::SceneBuilder b;
        const auto opaque = b.material(std::nullopt);
        const auto blended = b.material(std::nullopt, 2);
        const auto decal_mat = b.material(std::nullopt, 2);
        std::vector<std::uint64_t> meshes;
        for (int m = 0; m < 100; ++m) {
            SceneMesh mesh;
            mesh.name = "bench " + std::to_string(m);
            for (int v = 0; v < 8; ++v)
                mesh.vertices.push_back({{float(v & 1) * (1 + m % 3), float((v >> 1) & 1), float(v >> 2)}});
            mesh.indices = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 0, 4, 1, 4, 5, 1};
            mesh.ranges = {{0, 6, opaque}, {6, 6, blended}, {12, 6, decal_mat}};
            meshes.push_back(b.mesh(std::move(mesh)));
        }
        for (int n = 0; n < 20000; ++n)
            b.node(meshes[n % 100], n % 10 == 0 ? NodeKind::Figure : NodeKind::Object,
                   mat4_translation({float(n % 200) * 3.0f, 0, float(n / 200) * 3.0f}));
        scene = b.take();
        tables_of_scene = SceneTables::of(scene);
        camera.eye = {300, 250, -100};
        camera.target = {300, 0, 150};
        camera.far = 2000;
        view.view_proj = camera_view_projection(camera, 16.0f / 9.0f);
        view.sun_view_proj = light_view_projection({0.3f, 1, 0.2f}, 2, camera.target, 208).view_proj;
        view.eye = camera.eye;
        view.shadows = true;
    }
    NodeTables tables() const { return tables_of_scene.view(); }
    InstanceTables instance_tables() const {
        return {tables_of_scene.transforms, {}, {}, true, std::nullopt};
    }
    MaterialTables materials() const { return {choice, zeros, zeros, zeros, decal, 3, 44}; }
};

const BigFrame& big() {
    static const BigFrame frame;
    return frame;
}

// Runs `stage` once to grow the lists, then measures it; the allocations of the measured
// iterations go into the counter "allocations".
template <typename Stage>
void measure(benchmark::State& state, Stage stage) {
    stage();
    const auto before = g_allocations.load();
    for (auto _ : state) stage();
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
}

void BM_FramePrepare(benchmark::State& state) {
    const BigFrame& f = big();
    SceneLight light;
    light.values[1] = 1;
    FrameBlock block;
    measure(state, [&] {
        const FrameView v = settle_frame_view(f.camera, light, {}, 1.0f, 1280, 720);
        fill_frame_block(block, v, light, true, true, 1280, 720);
        benchmark::DoNotOptimize(block);
    });
}
BENCHMARK(BM_FramePrepare)->Unit(benchmark::kMillisecond);

void BM_FrameCull(benchmark::State& state) {
    const BigFrame& f = big();
    FrameScratch s;
    measure(state, [&] { benchmark::DoNotOptimize(cull_nodes(f.scene, f.tables(), f.view, s)); });
    state.counters["main_nodes"] = static_cast<double>(s.main.size());
}
BENCHMARK(BM_FrameCull)->Unit(benchmark::kMillisecond);

void BM_FrameInstances(benchmark::State& state) {
    const BigFrame& f = big();
    FrameScratch s;
    cull_nodes(f.scene, f.tables(), f.view, s);
    const std::map<std::uint64_t, std::uint32_t> slots;
    measure(state, [&] { build_instances(f.instance_tables(), f.scene, f.camera.eye, slots, {}, false, s); });
    state.counters["instances"] = static_cast<double>(s.instances.size());
}
BENCHMARK(BM_FrameInstances)->Unit(benchmark::kMillisecond);

void BM_FrameSort(benchmark::State& state) {
    const BigFrame& f = big();
    FrameScratch s;
    cull_nodes(f.scene, f.tables(), f.view, s);
    build_instances(f.instance_tables(), f.scene, f.camera.eye, {}, {}, false, s);
    measure(state, [&] { sort_parts(f.scene, f.materials(), false, false, s); });
    state.counters["sorted_parts"] = static_cast<double>(s.parts.size());
}
BENCHMARK(BM_FrameSort)->Unit(benchmark::kMillisecond);

// The stand-in world at 1280 x 720 with four samples (the argument 4: the cloud deck draws) or one
// (HALVENDOR_MSAA=off); counters: the frame's draw calls and its shadow draws.
void BM_SceneCapture1280x720(benchmark::State& state) {
    ts::pin_software_driver_only();
    ks::switches::publish("HALVENDOR_MSAA", state.range(0) == 1 ? std::optional<std::string>("off") : std::nullopt);
    auto g = gpu::Gpu::open();
    if (!g || !*g) {
        state.SkipWithError("no GPU adapter");
        return;
    }
    const Scene scene = ts::capture_world();
    auto r = Renderer::create(**g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    ks::switches::publish("HALVENDOR_MSAA", std::nullopt);
    if (!r) {
        state.SkipWithError(r.error().to_string().c_str());
        return;
    }
    (*r)->water_search = [](const ks::render::MirrorQuery&) { return std::optional<float>(2.58f); };
    (*r)->water_field = ks::render::WaterField{};
    (*r)->water_field->boxes = {{35, 2.5f, 35, 55, 2.58f, 55}};
    (*r)->set_day_time(10.0f / 24.0f);
    for (auto _ : state) {
        auto picture =
            (*r)->capture((*g)->device, (*g)->queue, scene, 1280, 720, gpu::TextureFormat::Rgba8UnormSrgb);
        if (!picture) state.SkipWithError(picture.error().to_string().c_str());
    }
    const FrameStats stats = (*r)->frame_stats();
    state.counters["samples"] = (*r)->sample_count;
    state.counters["draw_calls"] = stats.draw_calls;
    state.counters["shadow_draws"] = stats.shadow_draw_calls;
}
BENCHMARK(BM_SceneCapture1280x720)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
