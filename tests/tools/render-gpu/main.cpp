// render-gpu COMMAND [ARGS]: one GPU step in a fresh process.
//   open                         prints "adapter <text>" and "bc <0|1>", or "none"
//   capture W H DIR              captures a one-box scene into DIR/shot.png and DIR/shot.json
//   renderers                    builds two renderers for the empty scene on one Gpu; prints
//                                "compiled <n>" for the second build's shader compilations
//   frame-marks [world [simple|low-sun|ao]]
//                                draws two frames of the empty scene (or of the stand-in world,
//                                at shadow level simple, under a sun just above the horizon, or
//                                with ambient occlusion);
//                                prints each CPU row word and each GPU mark word of the last frame
//   mirror-log N                 draws N frames of the empty scene (the mirror's log lines go to
//                                the standard error stream)
//   fault oom|other|lost [take]  enables the device hooks (with a hook that takes the failure
//                                over when "take" is given), injects the fault, prints "went on"
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ks/render/capture/capture_entry.hpp"
#include "ks/render/gpu/context.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/testsupport/gpu.hpp"
#include "ks/testsupport/scene.hpp"

namespace {

using namespace ks::render;

int open_gpu() {
    auto g = gpu::Gpu::open();
    if (!g) {
        std::printf("error %s\n", g.error().to_string().c_str());
        return 1;
    }
    if (!*g) {
        std::printf("none\n");
        return 0;
    }
    std::printf("adapter %s\nbc %d\n", (*g)->info.text().c_str(),
                (*g)->device.features().texture_compression_bc ? 1 : 0);
    return 0;
}

int capture_once(std::uint32_t w, std::uint32_t h, const std::string& dir) {
    ks::testsupport::SceneBuilder b;
    const auto tex = b.solid_texture("box", 4, 4, {200, 50, 50, 255});
    const auto mat = b.material(tex);
    b.node(b.box_mesh("box", {1, 1, 1}, mat), NodeKind::Object);
    Scene scene = b.take();
    CaptureRequest request;
    request.scene = &scene;
    request.width = w;
    request.height = h;
    request.stats.nodes = 1;
    request.stats.unique_vertices = 8;
    request.stats.drawn_triangles = 12;
    request.picture_path = dir + "/shot.png";
    request.sidecar_path = dir + "/shot.json";
    auto outcome = capture::render_entry(request);
    if (!outcome) {
        std::printf("error %s\n", outcome.error().to_string().c_str());
        return 1;
    }
    if (auto* skipped = std::get_if<CaptureSkipped>(&*outcome)) {
        std::printf("skipped %s\n", skipped->reason.c_str());
        return 0;
    }
    std::printf("written %s\n", std::get<CaptureWritten>(*outcome).picture.c_str());
    return 0;
}

int renderers() {
    auto g = gpu::Gpu::open();
    if (!g || !*g) return 2;
    const Scene scene = Scene::empty();
    auto first = Renderer::create(**g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    if (!first) return 3;
    const auto modules = (*g)->device.counters().shader_modules;
    const auto compiles = gpu::shader_compiles();
    auto second = Renderer::create(**g, scene, gpu::TextureFormat::Rgba8UnormSrgb, first->get(), {}, false);
    if (!second) return 3;
    std::printf("compiled %llu\nmodules %llu\n",
                static_cast<unsigned long long>(gpu::shader_compiles() - compiles),
                static_cast<unsigned long long>((*g)->device.counters().shader_modules - modules));
    return 0;
}

int frame_marks(const std::string& world, const std::string& variant) {
    auto g = gpu::Gpu::open();
    if (!g || !*g) return 2;
    Scene scene = world == "world" ? ks::testsupport::stand_in_world() : Scene::empty();
    if (variant == "simple") set_shadow_level(0);
    if (variant == "ao") set_ao_enabled(true);
    if (variant == "low-sun" && scene.light) {
        scene.light->values[0] = 0;
        scene.light->values[1] = 0.01f;
        scene.light->values[2] = 1;
    }
    auto r = Renderer::create(**g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    if (!r) return 3;
    for (int i = 0; i < 2; ++i)
        if (!(*r)->capture((*g)->device, (*g)->queue, scene, 8, 8, gpu::TextureFormat::Rgba8UnormSrgb))
            return 4;
    for (const auto& [word, ms] : (*r)->stage_times()) std::printf("row %s\n", word.c_str());
    for (const auto& word : (*r)->gpu_marks()) std::printf("mark %s\n", word.c_str());
    return 0;
}

int mirror_log(int frames) {
    auto g = gpu::Gpu::open();
    if (!g || !*g) return 2;
    const Scene scene = Scene::empty();
    auto r = Renderer::create(**g, scene, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
    if (!r) return 3;
    for (int i = 0; i < frames; ++i)
        if (!(*r)->capture((*g)->device, (*g)->queue, scene, 8, 8, gpu::TextureFormat::Rgba8UnormSrgb)) return 4;
    return 0;
}

int fault(const std::string& kind, bool take) {
    if (take)
        gpu::set_fatal_hook([](std::string_view line, int code) {
            std::printf("taken %d %.*s\n", code, static_cast<int>(line.size()), line.data());
            std::fflush(stdout);
            return true;
        });
    gpu::enable_device_hooks();
    auto g = gpu::Gpu::open();
    if (!g || !*g) return 2;
    const gpu::Fault f = kind == "oom"    ? gpu::Fault::OutOfMemory
                         : kind == "lost" ? gpu::Fault::Lost
                                          : gpu::Fault::Other;
    (*g)->device.inject_fault(f);
    std::printf("went on\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ks::testsupport::keep_gpu_drivers_resident();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "open") return open_gpu();
    if (command == "capture" && argc == 5)
        return capture_once(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                            static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
    if (command == "renderers") return renderers();
    if (command == "frame-marks")
        return frame_marks(argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
    if (command == "mirror-log" && argc == 3) return mirror_log(std::atoi(argv[2]));
    if (command == "fault" && argc >= 3) return fault(argv[2], argc > 3 && std::string(argv[3]) == "take");
    std::fprintf(
        stderr,
        "usage: render-gpu open | capture W H DIR | renderers | frame-marks [world [simple|low-sun|ao]] | mirror-log N | fault oom|other|lost [take]\n");
    return 64;
}
