// The renderer side of a scene change: a growth is checked against the renderer's scene (a
// mismatch is answered "dropped"); a whole scene is built into a new renderer on a "scene-build"
// thread, with the GPU textures of the old renderer whose keys the new scene also uses, while the
// old renderer goes on drawing. Each poll then runs one upload slice (the deferred ground layers,
// bounded by the slice budget); the slice that finds nothing left installs the new renderer,
// swaps the scene in and drops the old scene on a "scene-drop" thread.
//
// `SceneChanger` lives with the renderer on one thread (the render thread, or the event-loop
// thread when drawing inline); only the build job crosses to the build thread, and only the
// result comes back, on a one-shot channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/gpu/context.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/wind/link.hpp"

namespace ks::render::wind {

// The GPU textures of `renderer` whose keys (name, width, height) occur among `scene`'s slots.
std::vector<TextureRecord> retained_textures(const Renderer& renderer, const Scene& scene);

class SceneChanger {
  public:
    // What a change works on: the owner's GPU, its scene and renderer, the target format.
    struct Target {
        const gpu::Gpu& gpu;
        Scene& scene;
        std::unique_ptr<Renderer>& renderer;
        gpu::TextureFormat format;
        bool profile = false;
    };

    SceneChanger() = default;
    SceneChanger(const SceneChanger&) = delete;
    SceneChanger& operator=(const SceneChanger&) = delete;
    // Waits for a build still running (it reads the renderer it was started from).
    ~SceneChanger();

    // Takes a request over. A failure is also kept and answers the next poll, so that a change
    // started by a message that has no reply of its own is still reported.
    Result<void> start(const Target& t, SceneRequest request);
    // One poll (see the header comment): a reply, or the error's text.
    SceneAnswer poll(const Target& t, double slice_ms, bool block);
    // Whether a change is in flight (a build or its upload).
    bool busy() const { return record_.has_value(); }

  private:
    using BuildResult = Result<std::unique_ptr<Renderer>>;
    struct Record {
        std::shared_ptr<Scene> request;
        std::unique_ptr<Renderer> built;
        std::optional<std::future<BuildResult>> worker;
        std::thread thread;
        std::chrono::steady_clock::time_point started;
        bool deferred_install = false;
    };
    void end_record();

    std::optional<Record> record_;
    std::optional<std::string> failed_;
    bool dropped_ = false;
};

}  // namespace ks::render::wind
