// The renderer side of a scene change (see the header).
#include "ks/render/wind/scene_change.hpp"

#include <cstdio>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "ks/render/lists/lists.hpp"
#include "ks/render/switches/runner.hpp"
#include "../switches/switch_text.hpp"

namespace ks::render::wind {

namespace {

using Clock = std::chrono::steady_clock;

double ms_from(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The same-map test's terrain half: equal fingerprints, and terrain on both sides or on neither
// (`held` is the renderer's own copy of its scene).
bool same_terrain(const Renderer& r, const Scene& held, const Scene& scene) {
    return r.terrain_fingerprint == terrain_fingerprint(scene) && held.terrain.has_value() == scene.terrain.has_value();
}

// Drops a replaced scene off the renderer's thread; here when no thread can be started.
void drop_elsewhere(Scene old) {
    auto held = std::make_unique<Scene>(std::move(old));
    try {
        std::thread([s = std::move(held)]() mutable {
            pthread_setname_np(pthread_self(), "scene-drop");
            s.reset();
        }).detach();
    } catch (const std::system_error&) {
        // `held` was not moved into a thread: it is released here.
    }
}

}  // namespace

std::vector<TextureRecord> retained_textures(const Renderer& renderer, const Scene& scene) {
    std::vector<RetainedTexture> held;
    const std::size_t n = std::min(renderer.texture_keys.size(), renderer.slot_textures.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& key = renderer.texture_keys[i];
        if (!renderer.slot_textures[i].texture) continue;
        held.push_back({key.name, std::make_shared<TextureRecord>(renderer.slot_textures[i]), key.width, key.height});
    }
    std::vector<TextureKey> keys;
    keys.reserve(scene.textures.size());
    for (const auto& slot : scene.textures) keys.push_back({slot.name, slot.width, slot.height});
    std::vector<TextureRecord> out;
    for (auto& kept : texture_share::keep_matching(std::move(held), keys))
        out.push_back(*static_cast<const TextureRecord*>(kept.texture.get()));
    return out;
}

SceneChanger::~SceneChanger() {
    end_record();
}

void SceneChanger::end_record() {
    if (record_ && record_->thread.joinable()) record_->thread.join();
    record_.reset();
}

Result<void> SceneChanger::start(const Target& t, SceneRequest request) {
    const auto started = Clock::now();
    std::shared_ptr<Scene> scene;
    if (request.kind == 1) {
        // A growth applies only to the scene it was computed against, and never while another
        // change is in flight: it is then dropped, and the program asks again with a whole scene.
        if (record_ || request.nodes != t.scene.nodes.size() || request.textures != t.scene.textures.size()) {
            dropped_ = true;
            return {};
        }
        scene = std::make_shared<Scene>(t.scene);
        for (auto& n : request.grown_nodes) scene->nodes.push_back(std::move(n));
        for (auto& s : request.grown_textures) scene->textures.push_back(std::move(s));
        scene->grown_from = std::pair<std::uint64_t, std::uint64_t>{request.nodes, request.textures};
    } else {
        if (!request.scene) {
            auto e = KsError(ErrorKind::Internal, "a whole-scene request without a scene");
            failed_ = e.to_string();
            return Unexpected(std::move(e));
        }
        scene = std::move(request.scene);
        if (request.fresh_start && !switch_text::raw("HALVENDOR_WARM_NOFORGET")) t.renderer->forget_time_state();
    }
    // A whole-scene request replaces an older change (its build is waited for first: it reads the
    // renderer it was started from).
    end_record();

    const bool fresh = request.kind == 0 && request.fresh_start;
    Renderer& old = *t.renderer;
    auto retained = retained_textures(old, *scene);
    const bool same_map = !fresh && !scene->textures.empty() && same_terrain(old, t.scene, *scene);
    if (t.profile) {
        std::size_t missing = 0;
        for (const auto& slot : scene->textures) {
            bool held = false;
            for (std::size_t i = 0; i < old.texture_keys.size() && !held; ++i)
                held = old.texture_keys[i] == TextureKey{slot.name, slot.width, slot.height};
            if (!held) ++missing;
        }
        std::fprintf(stderr, "profile: scene hand-over: %zu needed, %zu held, %zu missing, terrain %s\n",
                     scene->textures.size(), retained.size(), missing, same_map ? "same" : "different");
    }
    const bool sharing = same_map && !retained.empty();
    if (sharing) {
        // The old renderer keeps every texture and draws until the new one takes over.
        if (t.profile)
            std::fprintf(stderr, "profile: same-map reload, sharing %zu textures with the old renderer\n",
                         retained.size());
    } else if (switch_text::raw("HALVENDOR_NO_TEXTURE_SHARE") || retained.empty()) {
        retained.clear();
    } else if (t.profile) {
        std::fprintf(stderr, "profile: map change, sharing %zu textures with the map before it\n", retained.size());
    }

    Record rec;
    rec.started = started;
    rec.request = scene;
    rec.deferred_install = sharing;
    // The build job: the GPU (its device and queue are shared handles, the queue locked inside),
    // the scene (shared, read only while the build runs), the target format, the retained textures,
    // and the renderer the build takes the player's rain and cloud modes from.
    auto promise = std::make_shared<std::promise<BuildResult>>();
    rec.worker = promise->get_future();
    auto body = [gpu = &t.gpu, scene, format = t.format, previous = t.renderer.get(),
                 retained = std::move(retained), promise]() {
        try {
            promise->set_value(Renderer::create(*gpu, *scene, format, previous, retained, true));
        } catch (...) {
            promise->set_value(Unexpected(KsError(ErrorKind::Io, "the scene build thread died")));
        }
    };
    try {
        rec.thread = std::thread([body]() {
            pthread_setname_np(pthread_self(), "scene-build");
            body();
        });
        if (t.profile) std::fprintf(stderr, "profile: renderer build started on a worker thread\n");
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "ks-render: no scene-build thread (%s); building in place\n", e.what());
        body();
    }
    record_ = std::move(rec);
    return {};
}

SceneAnswer SceneChanger::poll(const Target& t, double slice_ms, bool block) {
    if (failed_) {
        auto text = std::move(*failed_);
        failed_.reset();
        return text;
    }
    if (dropped_) {
        dropped_ = false;
        return SceneReply{1, 0, 0, false};
    }
    if (!record_) return SceneReply{2};
    Record& rec = *record_;
    if (rec.worker) {
        if (block && !rec.deferred_install) rec.worker->wait();
        if (rec.worker->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return SceneReply{2};
        auto built = rec.worker->get();
        rec.worker.reset();
        if (rec.thread.joinable()) rec.thread.join();
        if (!built) {
            end_record();
            return built.error().to_string();
        }
        rec.built = std::move(*built);
        if (!rec.deferred_install) {
            // Installed at once: the old renderer's scene textures are released with it.
            std::swap(t.renderer, rec.built);
            rec.built.reset();
        }
        if (t.profile)
            std::fprintf(stderr, "profile: scene change, renderer rebuilt in %.1f ms\n", ms_from(rec.started));
    }

    // One upload slice into the renderer the change fills: the kept one (deferred) or the live one.
    Renderer& target = rec.built ? *rec.built : *t.renderer;
    const bool boot = !rec.deferred_install;
    const auto [bytes, ms] = upload_slice_budget(boot, slice_ms);
    const auto t_ground = Clock::now();
    const bool ground_done = target.fill_ground_layers(t.gpu.device, t.gpu.queue, *rec.request, bytes, ms);
    if (t.profile)
        std::fprintf(stderr, "profile: boot, ground layers slice %.1f ms (%s)\n", ms_from(t_ground),
                     ground_done ? "done" : "more to come");
    if (!ground_done) return SceneReply{2};
    // Every texture slot of a scene holds its pixels: the textures were written by the build.

    // The hand-over.
    Record done = std::move(rec);
    record_.reset();
    if (done.built) std::swap(t.renderer, done.built);
    done.built.reset();
    Scene old = std::exchange(t.scene, done.request.use_count() == 1 ? std::move(*done.request) : *done.request);
    done.request.reset();
    drop_elsewhere(std::move(old));
    SceneReply reply{0, ms_from(done.started), t.scene.textures.size(), false};
    return reply;
}

}  // namespace ks::render::wind
