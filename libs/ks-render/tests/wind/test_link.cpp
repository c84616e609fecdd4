// The render link and the render thread over a drawing state of the test's own, the present-mode
// rule, and the runner's frame reports (percentiles, summaries, the frame log).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ks/assets/install/switches.hpp"
#include "ks/render/switches/runner.hpp"
#include "ks/render/wind/hud_freeze.hpp"
#include "ks/render/wind/link.hpp"
#include "ks/render/wind/reports.hpp"

namespace ks::render::wind {
namespace {

// Counts what the drawing state was asked; scene polls answer "still working" (2) until
// `finish_after` polls, then "handed over" (1). `throw_on_frame` makes the next world frame throw.
struct FakeDrawing : Drawing {
    std::atomic<int>* polls;
    std::atomic<int>* frames;
    int finish_after = 1000;
    bool throw_on_sync = false;
    int poll_delay_ms = 0;
    FakeDrawing(std::atomic<int>* p, std::atomic<int>* f) : polls(p), frames(f) {}
    std::vector<std::uint8_t> sync_scene_frame(SceneFrame frame) override {
        if (throw_on_sync) throw std::runtime_error("lost");
        return std::vector<std::uint8_t>(frame.node_transforms.size(), 1);
    }
    FrameReport draw_world_frame(FramePacket packet) override {
        ++*frames;
        FrameReport r;
        r.runner_ms = packet.runner_ms;
        return r;
    }
    UiFrameReply draw_ui_frame(UiFramePacket) override { return {}; }
    std::pair<std::uint32_t, std::uint32_t> resize(std::uint32_t w, std::uint32_t h) override {
        return {w == 0 ? 1 : w, h == 0 ? 1 : h};
    }
    void set_vsync(bool) override {}
    void attach_effects(std::shared_ptr<const void>) override {}
    SceneAnswer poll_scene(double, bool) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_delay_ms));
        const int n = ++*polls;
        return SceneReply{static_cast<std::uint8_t>(n >= finish_after ? 1 : 2)};
    }
    Result<void> start_scene(SceneRequest) override { return {}; }
};

TEST(RenderLinkConcurrent, TwoNonWaitingPollsSendOneSlice) {
    std::atomic<int> polls{0}, frames{0};
    auto drawing = std::make_unique<FakeDrawing>(&polls, &frames);
    drawing->finish_after = 1;
    drawing->poll_delay_ms = 100;
    auto link = RenderLink::make_thread(std::move(drawing));
    ASSERT_EQ(link.kind(), RenderLink::Kind::Thread);
    // The first poll sends a slice; the second takes its answer or answers "waiting" (3), and a
    // finished answer (1) queues nothing more.
    (void)link.poll_scene_reply(false);
    auto second = link.poll_scene_reply(false);
    EXPECT_EQ(link.scene_slices_sent(), 1u);
    while (std::get<SceneReply>(second).status == 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        second = link.poll_scene_reply(false);
    }
    EXPECT_EQ(std::get<SceneReply>(second).status, 1);
    EXPECT_EQ(link.scene_slices_sent(), 1u);
    EXPECT_EQ(polls.load(), 1);
    link.shutdown();
}

TEST(RenderLinkConcurrent, AStillWorkingAnswerQueuesTheNextSliceAndAWaitingPollLeavesNone) {
    std::atomic<int> polls{0}, frames{0};
    auto link = RenderLink::make_thread(std::make_unique<FakeDrawing>(&polls, &frames));
    auto waited = link.poll_scene_reply(true);
    EXPECT_EQ(std::get<SceneReply>(waited).status, 2);
    EXPECT_EQ(link.scene_slices_sent(), 1u);
    // Without wait: once a status-2 answer is taken, the next slice is sent at once.
    SceneAnswer answer = SceneReply{3};
    while (std::get<SceneReply>(answer).status == 3) answer = link.poll_scene_reply(false);
    EXPECT_EQ(std::get<SceneReply>(answer).status, 2);
    EXPECT_EQ(link.scene_slices_sent(), 3u);
    link.shutdown();
}

TEST(RenderLinkConcurrent, AThreadThatDiedIsTheRenderThreadStopped) {
    std::atomic<int> polls{0}, frames{0};
    auto drawing = std::make_unique<FakeDrawing>(&polls, &frames);
    drawing->throw_on_sync = true;
    auto link = RenderLink::make_thread(std::move(drawing));
    SceneFrame frame;
    frame.node_transforms.resize(2);
    EXPECT_FALSE(link.sync_scene_frame(frame).has_value());
    // Every later request sees the closed channel.
    EXPECT_FALSE(link.sync_scene_frame(frame).has_value());
    EXPECT_EQ(std::get<std::string>(link.poll_scene_reply(false)), kRenderThreadStopped);
    EXPECT_EQ(link.resize(640, 0), (std::pair<std::uint32_t, std::uint32_t>{640, 0}));
    std::vector<FrameReport> finished;
    link.draw_world_frame({}, true, finished);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(link.in_flight(), 0u);
    link.shutdown();
}

TEST(RenderLinkConcurrent, FramesComeBackInOrderAndCaptureFramesWaitForThem) {
    std::atomic<int> polls{0}, frames{0};
    auto link = RenderLink::make_thread(std::make_unique<FakeDrawing>(&polls, &frames));
    SceneFrame scene;
    scene.node_transforms.resize(3);
    EXPECT_EQ(link.sync_scene_frame(scene), (std::vector<std::uint8_t>{1, 1, 1}));
    std::vector<FrameReport> finished;
    FramePacket a;
    a.runner_ms = 1;
    link.draw_world_frame(std::move(a), false, finished);
    FramePacket b;
    b.runner_ms = 2;
    link.draw_world_frame(std::move(b), true, finished);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(finished[0].runner_ms, 1);
    EXPECT_EQ(finished[1].runner_ms, 2);
    EXPECT_EQ(link.in_flight(), 0u);
    EXPECT_EQ(link.resize(0, 0), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    link.shutdown();
}

TEST(RenderThread, StopBeforeInstallIsIgnoredAndASecondInstallDropped) {
    Channel<RenderThreadMsg> messages;
    Channel<FrameReport> reports;
    std::atomic<int> polls{0}, frames{0}, other_frames{0};
    messages.send(Stop{});
    messages.send(Install{std::make_unique<FakeDrawing>(&polls, &frames)});
    messages.send(Install{std::make_unique<FakeDrawing>(&polls, &other_frames)});
    messages.send(FrameMsg{std::make_unique<FramePacket>()});
    messages.send(Stop{});
    render_thread::run(messages, reports);
    EXPECT_EQ(frames.load(), 1);
    EXPECT_EQ(other_frames.load(), 0);
    EXPECT_TRUE(reports.try_receive().has_value());
    EXPECT_TRUE(reports.closed());
    EXPECT_FALSE(messages.send(Stop{}));
}

TEST(RenderThread, RequestsBeforeInstallAreDroppedUnanswered) {
    Channel<RenderThreadMsg> messages;
    Channel<FrameReport> reports;
    SceneFrameMsg msg;
    auto answer = msg.reply.get_future();
    msg.frame = std::make_unique<SceneFrame>();
    messages.send(std::move(msg));
    messages.close();
    render_thread::run(messages, reports);
    EXPECT_THROW(answer.get(), std::future_error);
}

TEST(PresentMode, TheRuleWithVsyncNovsyncAndTheHandOver) {
    using gpu::PresentMode;
    const std::vector<PresentMode> fifo_mailbox{PresentMode::Fifo, PresentMode::Mailbox};
    const std::vector<PresentMode> all{PresentMode::Fifo, PresentMode::Mailbox, PresentMode::Immediate};
    const std::vector<PresentMode> fifo{PresentMode::Fifo};
    EXPECT_EQ(choose_present_mode(fifo_mailbox, true, true, false), PresentMode::Mailbox);
    EXPECT_EQ(choose_present_mode(fifo_mailbox, true, true, true), PresentMode::Fifo);
    EXPECT_EQ(choose_present_mode(fifo_mailbox, true, false, false), PresentMode::Fifo);
    EXPECT_EQ(choose_present_mode(all, false, false, false), PresentMode::Immediate);
    EXPECT_EQ(choose_present_mode(fifo, false, false, false), PresentMode::Fifo);
    EXPECT_EQ(choose_present_mode(fifo, true, true, false), PresentMode::Fifo);
}

TEST(FrameReports, PercentilesOfTheIntervals) {
    EXPECT_EQ(percentiles({10, 20, 30}), (std::array<double, 3>{20, 30, 30}));
    EXPECT_EQ(percentiles({16}), (std::array<double, 3>{16, 16, 16}));
    EXPECT_EQ(percentiles({}), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(percentiles({30, 10, 20}), (std::array<double, 3>{20, 30, 30}));
}

TEST(FrameReports, OneSummaryEveryTwoSecondsAtMost) {
    const auto start = ProfileClock::now();
    RedrawTimings t(start);
    FrameReport r;
    r.runner_ms = 4;
    using std::chrono::milliseconds;
    EXPECT_FALSE(add_report(t, r, start + milliseconds(10), 64, 32));
    EXPECT_FALSE(add_report(t, r, start + milliseconds(30), 64, 32));
    EXPECT_FALSE(add_report(t, r, start + milliseconds(1999), 64, 32));
    auto lines = add_report(t, r, start + milliseconds(2000), 64, 32);
    ASSERT_TRUE(lines);
    // Intervals 10, 20, 1969, 1: p50 is 10, p95 and p99 1969.
    EXPECT_NE(lines->first.find("profile 64x32: 2.0 fps, frame 500.00 ms (p50 10.00, p95 1969.00, p99 1969.00, "
                                "worst 1969.0) = app 4.00 + "),
              std::string::npos)
        << lines->first;
    EXPECT_EQ(lines->second, "profile render cpu [ ]");
    EXPECT_EQ(t.count, 0u);
    EXPECT_TRUE(t.intervals.empty());
    // The next summary is measured from the reset.
    EXPECT_FALSE(add_report(t, r, ProfileClock::now() + milliseconds(1500), 64, 32));
}

TEST(FrameReports, TheFrameLogRowWithItsNoteAndStageRows) {
    const auto dir = std::filesystem::temp_directory_path() / "ks-render-frame-log";
    std::filesystem::create_directories(dir);
    const auto path = dir / "frames.log";
    frame_log::close_for_tests();
    frame_log::set_step_note(3, 1.5, {"a", "b"});  // not open: nothing stored
    frame_log::open(path);
    ASSERT_TRUE(frame_log::is_open());
    FrameReport r;
    r.cpu_rows = {{"prepare", 0.5}, {"cull", 0.25}};
    frame_log::write(frame_log_row(r, 7, 16.0), r);
    frame_log::set_step_note(2, 0.5, {});
    frame_log::write(frame_log_row(r, 8, 1.0), FrameReport{});
    frame_log::close_for_tests();
    std::ifstream in(path);
    std::string one, two;
    std::getline(in, one);
    std::getline(in, two);
    EXPECT_EQ(one,
              "F 7 wall 16.00 app 0.00 pose 0.00 scene 0.00 hud 0.00 acquire 0.00 present 0.00 job 0.00 redraw 0.00 "
              "render [ prepare 0.50, cull 0.25 ]");
    EXPECT_EQ(two.substr(two.find(" step")), " step 0.50 ticks 2 laps [  ]");
    std::filesystem::remove_all(dir);
}

TEST(FrameReports, TheWeatherNoteBeforeAnyFrame) {
    EXPECT_EQ(weather_note::frame_note(), "(no weather frame yet)");
    weather_note::store("kind 0");
    EXPECT_EQ(weather_note::frame_note(), "kind 0");
}

}  // namespace
}  // namespace ks::render::wind

namespace ks::render::wind {
namespace {

FrameOutput hud_frame(const std::shared_ptr<const LayerPicture>& live) {
    FrameOutput out;
    out.hud = LoggedLayer{{{2, 0, 0, 2, 2}}, live, 2, 1};
    return out;
}

TEST(HudFreezeSwitch, LayersCrossUnfrozenWithZeroAndAlternateBuffersOtherwise) {
    const auto live = std::make_shared<const LayerPicture>(LayerPicture{std::vector<std::uint8_t>(64, 9), 4, 4});
    HudFreezeState state;
    switches::publish("HALVENDOR_HUD_FREEZE", "0");
    auto out = hud_frame(live);
    freeze_hud_layers(out, state, true);
    EXPECT_EQ(out.hud->picture, live);
    for (const char* on : {"00", "", "1"}) {
        switches::publish("HALVENDOR_HUD_FREEZE", std::string(on));
        out = hud_frame(live);
        freeze_hud_layers(out, state, false);
        EXPECT_EQ(out.hud->picture, live) << "inline drawing never freezes";
    }
    switches::publish("HALVENDOR_HUD_FREEZE", std::nullopt);
    auto first = hud_frame(live);
    freeze_hud_layers(first, state, true);
    auto second = hud_frame(live);
    freeze_hud_layers(second, state, true);
    EXPECT_NE(first.hud->picture, live);
    EXPECT_EQ(first.hud->picture.get(), state.slots_a[0].get());
    EXPECT_EQ(second.hud->picture.get(), state.slots_a[1].get());
}

}  // namespace
}  // namespace ks::render::wind
