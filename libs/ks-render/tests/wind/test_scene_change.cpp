// The renderer side of a scene change over the software GPU: dropped growths, rebuilds on the
// scene-build thread with the textures both scenes use, the hand-over, the player's rain and
// cloud modes across a rebuild, and a failed start answered by the next poll (also through the
// render thread).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "gpu_fixture.hpp"
#include "ks/assets/install/switches.hpp"
#include "ks/render/wind/link.hpp"
#include "ks/render/wind/scene_change.hpp"
#include "ks/testsupport/scene.hpp"

namespace ks::render::wind {
namespace {

namespace ts = ks::testsupport;

// A small map: a flat terrain of `side` cells and one box over each named texture.
Scene small_map(std::uint32_t side, const std::vector<std::string>& textures) {
    ts::SceneBuilder b;
    b.flat_terrain(side, 100);
    for (const auto& name : textures) {
        const auto t = b.solid_texture(name, 8, 8, {200, 10, 10, 255});
        const auto m = b.material(t);
        b.node(b.box_mesh(name + " box", {1, 1, 1}, m), NodeKind::Object);
    }
    return b.take();
}

class SceneChangeTest : public GpuTest {
  protected:
    void boot(Scene scene) {
        scene_ = std::move(scene);
        auto r = Renderer::create(g(), scene_, gpu::TextureFormat::Rgba8UnormSrgb, nullptr, {}, false);
        ASSERT_TRUE(r.has_value()) << r.error().to_string();
        renderer_ = std::move(*r);
    }
    SceneChanger::Target target(bool profile = false) {
        return {g(), scene_, renderer_, gpu::TextureFormat::Rgba8UnormSrgb, profile};
    }
    // Polls (blocking; a deferred install is not waited for) until the change ends; the last answer.
    SceneAnswer finish(SceneChanger& c) {
        for (int i = 0; i < 20000; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto a = c.poll(target(), 60, true);
            const auto* reply = std::get_if<SceneReply>(&a);
            if (!reply || reply->status < 2) return a;
        }
        ADD_FAILURE() << "the change did not end";
        return std::string("did not end");
    }
    static SceneRequest whole(Scene scene, bool fresh = false) {
        SceneRequest q;
        q.scene = std::make_shared<Scene>(std::move(scene));
        q.fresh_start = fresh;
        return q;
    }

    Scene scene_;
    std::unique_ptr<Renderer> renderer_;
};

TEST_F(SceneChangeTest, AGrowthAgainstOtherBaseCountsIsDroppedInTheSamePoll) {
    boot(small_map(8, {"a"}));
    SceneChanger c;
    SceneRequest growth;
    growth.kind = 1;
    growth.nodes = scene_.nodes.size() + 1;  // computed against another scene
    growth.textures = scene_.textures.size();
    ASSERT_TRUE(c.start(target(), std::move(growth)).has_value());
    const auto a = c.poll(target(), 60, false);
    ASSERT_TRUE(std::holds_alternative<SceneReply>(a));
    EXPECT_EQ(std::get<SceneReply>(a).status, 1);
    EXPECT_FALSE(c.busy());
}

TEST_F(SceneChangeTest, AGrowthOfTheHeldScene) {
    boot(small_map(8, {"a"}));
    SceneChanger c;
    SceneRequest growth;
    growth.kind = 1;
    growth.nodes = scene_.nodes.size();
    growth.textures = scene_.textures.size();
    growth.grown_nodes.push_back(scene_.nodes.back());
    growth.grown_textures.push_back(scene_.textures.front());
    growth.grown_textures.back().name = "b";
    const auto nodes = scene_.nodes.size() + 1;
    ASSERT_TRUE(c.start(target(), std::move(growth)).has_value());
    const auto a = finish(c);
    ASSERT_TRUE(std::holds_alternative<SceneReply>(a)) << std::get<std::string>(a);
    EXPECT_EQ(std::get<SceneReply>(a).status, 0);
    EXPECT_EQ(std::get<SceneReply>(a).texture_count, 2u);
    EXPECT_EQ(scene_.nodes.size(), nodes);
    EXPECT_EQ(renderer_->texture_keys.size(), 2u);
}

TEST_F(SceneChangeTest, ASameMapRebuildSharesTexturesAndDefersTheInstall) {
    ks::switches::publish("HALVENDOR_NO_TEXTURE_SHARE", "1");
    boot(small_map(8, {"a", "b"}));
    const Renderer* old = renderer_.get();
    renderer_->rain_mode = 0;
    renderer_->clouds_mode = 1;
    SceneChanger c;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(c.start(target(true), whole(small_map(8, {"a", "b", "c"}))).has_value());
    // Deferred: the old renderer draws until the last slice.
    EXPECT_EQ(renderer_.get(), old);
    SceneAnswer a = SceneReply{2};
    while (std::holds_alternative<SceneReply>(a) && std::get<SceneReply>(a).status >= 2) {
        EXPECT_EQ(renderer_.get(), old);
        a = c.poll(target(true), 60, false);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ks::switches::publish("HALVENDOR_NO_TEXTURE_SHARE", std::nullopt);
    EXPECT_NE(err.find("profile: scene hand-over: 3 needed, 2 held, 1 missing, terrain same"), std::string::npos)
        << err;
    EXPECT_NE(err.find("profile: same-map reload, sharing 2 textures with the old renderer"), std::string::npos);
    ASSERT_TRUE(std::holds_alternative<SceneReply>(a)) << std::get<std::string>(a);
    EXPECT_EQ(std::get<SceneReply>(a).status, 0);
    EXPECT_FALSE(std::get<SceneReply>(a).extended);
    EXPECT_EQ(std::get<SceneReply>(a).texture_count, 3u);
    EXPECT_NE(renderer_.get(), old);
    EXPECT_EQ(scene_.textures.size(), 3u);
    // The player's modes carry over to the new renderer.
    EXPECT_EQ(renderer_->rain_mode, 0);
    EXPECT_EQ(renderer_->clouds_mode, 1);
}

TEST_F(SceneChangeTest, AnotherMapWithNoCommonKeysSharesNothing) {
    boot(small_map(8, {"a", "b"}));
    SceneChanger c;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(c.start(target(true), whole(small_map(16, {"x", "y"}))).has_value());
    const auto a = finish(c);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("needed, 0 held, 2 missing, terrain different"), std::string::npos) << err;
    EXPECT_EQ(err.find("sharing"), std::string::npos) << err;
    ASSERT_TRUE(std::holds_alternative<SceneReply>(a));
    EXPECT_EQ(std::get<SceneReply>(a).status, 0);
    ASSERT_TRUE(scene_.terrain.has_value());
    EXPECT_EQ(scene_.terrain->side, 16u);
}

TEST_F(SceneChangeTest, RetainedTexturesMatchNameAndSize) {
    boot(small_map(8, {"a", "b"}));
    Scene next = small_map(8, {"a", "b"});
    next.textures[1].width = 16;  // "b" of another size is another texture
    const auto kept = retained_textures(*renderer_, next);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].texture.label(), "texture 'a'");
}

TEST_F(SceneChangeTest, AFailedStartAnswersTheNextPoll) {
    boot(small_map(8, {"a"}));
    SceneChanger c;
    EXPECT_FALSE(c.start(target(), SceneRequest{}).has_value());  // a whole scene without one
    const auto a = c.poll(target(), 60, true);
    ASSERT_TRUE(std::holds_alternative<std::string>(a));
    EXPECT_NE(std::get<std::string>(a).find("without a scene"), std::string::npos);
    // Answered once: the change is over.
    EXPECT_EQ(std::get<SceneReply>(c.poll(target(), 60, false)).status, 2);
}

// The drawing state of the render thread, reduced to its scene change.
struct ChangeDrawing : Drawing {
    const gpu::Gpu& gpu;
    Scene scene;
    std::unique_ptr<Renderer> renderer;
    SceneChanger changer;
    ChangeDrawing(const gpu::Gpu& g, Scene s, std::unique_ptr<Renderer> r)
        : gpu(g), scene(std::move(s)), renderer(std::move(r)) {}
    SceneChanger::Target target() { return {gpu, scene, renderer, renderer->target_format, false}; }
    std::vector<std::uint8_t> sync_scene_frame(SceneFrame) override { return {}; }
    FrameReport draw_world_frame(FramePacket) override { return {}; }
    UiFrameReply draw_ui_frame(UiFramePacket) override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resize(std::uint32_t w, std::uint32_t h) override { return {w, h}; }
    void set_vsync(bool) override {}
    void attach_effects(std::shared_ptr<const void>) override {}
    SceneAnswer poll_scene(double ms, bool wait) override { return changer.poll(target(), ms, wait); }
    Result<void> start_scene(SceneRequest q) override { return changer.start(target(), std::move(q)); }
    bool profile() const override { return false; }
};

TEST_F(SceneChangeTest, ConcurrentRenderThreadReportsAFailedStartAndHandsOver) {
    boot(small_map(8, {"a"}));
    auto link = RenderLink::make_thread(std::make_unique<ChangeDrawing>(g(), scene_, std::move(renderer_)));
    ASSERT_EQ(link.kind(), RenderLink::Kind::Thread);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(link.start_scene(SceneRequest{}).has_value());  // sent; it fails on the render thread
    const auto failed = link.poll_scene_reply(true);             // a waiting poll returns
    (void)testing::internal::GetCapturedStderr();
    ASSERT_TRUE(std::holds_alternative<std::string>(failed));
    EXPECT_NE(std::get<std::string>(failed).find("without a scene"), std::string::npos);
    // A later change goes through: the rebuild runs on its own thread, polls answer meanwhile.
    EXPECT_FALSE(link.start_scene(whole(small_map(8, {"a", "b"}))).has_value());
    SceneAnswer a = SceneReply{3};
    for (int i = 0; i < 20000 && std::holds_alternative<SceneReply>(a) && std::get<SceneReply>(a).status >= 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        a = link.poll_scene_reply(false);
    }
    ASSERT_TRUE(std::holds_alternative<SceneReply>(a)) << std::get<std::string>(a);
    EXPECT_EQ(std::get<SceneReply>(a).status, 0);
    EXPECT_EQ(std::get<SceneReply>(a).texture_count, 2u);
    link.shutdown();
}

}  // namespace
}  // namespace ks::render::wind
