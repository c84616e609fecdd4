// Runs of the window runner in real windows (under Xvfb, on lavapipe): frame bounds, inline and
// render-thread drawing, screenshots and snapshots, boot failures, input driven by xdotool, and
// the capture window runner. Each test skips when no display can be opened.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "ks/assets/install/switches.hpp"
#include "ks/render/gpu/context.hpp"
#include "ks/render/switches/runner.hpp"
#include "ks/render/wind/runner.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/child_process.hpp"
#include "ks/testsupport/gpu.hpp"
#include "ks/testsupport/scene.hpp"
#include "ks/testsupport/textures.hpp"

namespace ks::render::wind {
namespace {

namespace ts = ks::testsupport;
namespace fs = std::filesystem;

struct TestApp : WindowApp {
    std::uint64_t frames = 0, exit_asks = 0;
    std::vector<InputEvent> inputs;
    std::function<FrameOutput(TestApp&)> make;
    std::function<bool(TestApp&)> exit_when = [](TestApp& a) { return a.frames >= 5; };
    std::optional<ScreenshotRequest> shot;
    std::vector<std::pair<std::string, std::optional<std::string>>> shots;
    std::optional<std::vector<std::uint8_t>> snapshot;
    bool want_snapshot = false;
    std::uint32_t width = 0, height = 0;

    void input(const InputEvent& e, std::uint32_t, std::uint32_t) override { inputs.push_back(e); }
    FrameOutput frame(std::uint32_t w, std::uint32_t h) override {
        ++frames;
        width = w;
        height = h;
        return make ? make(*this) : FrameOutput{};
    }
    bool should_exit(bool, bool) override {
        ++exit_asks;
        return exit_when(*this);
    }
    std::optional<ScreenshotRequest> pending_screenshot() override { return shot; }
    void screenshot_finished(const std::string& path, const std::optional<std::string>& error) override {
        shots.emplace_back(path, error);
        shot.reset();
    }
    bool take_snapshot_request() override { return std::exchange(want_snapshot, false); }
    void snapshot_taken(std::vector<std::uint8_t> bytes) override { snapshot = std::move(bytes); }
};

class WindowRun : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto& sw = ts::pin_software_gpu();
        if (!sw.available) GTEST_SKIP() << sw.reason;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // SDL falls back to a window-less driver when no display answers.
        if (driver != "x11" && driver != "wayland") GTEST_SKIP() << "no display (video driver '" << driver << "')";
        switches::publish("HALVENDOR_HIDDEN", std::nullopt);
        dir_ = fs::temp_directory_path() / ("ks-window-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        switches::publish("HALVENDOR_RENDER_THREAD", std::nullopt);
        switches::publish("HALVENDOR_HDR", std::nullopt);
        switches::publish("HALVENDOR_FAKE_SURFACE_NO_COPY", std::nullopt);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    Result<RunOutcome> run_app(TestApp& app, std::optional<std::uint64_t> bound, const Scene& scene = Scene::empty(),
                               std::uint32_t w = 160, std::uint32_t h = 96) {
        WindowConfig config{"ks window test", w, h, false};
        return run(scene, config, app, bound);
    }
    fs::path dir_;
};

TEST_F(WindowRun, FrameBoundsEndTheRun) {
    TestApp three;
    auto outcome = run_app(three, 3);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    EXPECT_EQ(outcome->frames_drawn, 3u);
    EXPECT_EQ(three.frames, 3u);
    EXPECT_EQ(three.exit_asks, 2u);
    EXPECT_NE(outcome->adapter.find("(Vulkan)"), std::string::npos) << outcome->adapter;

    TestApp one;
    outcome = run_app(one, 1);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    EXPECT_EQ(outcome->frames_drawn, 1u);
    EXPECT_EQ(one.exit_asks, 0u);

    TestApp asks;
    asks.exit_when = [](TestApp& a) { return a.frames >= 4; };
    outcome = run_app(asks, std::nullopt);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->frames_drawn, 4u);
    EXPECT_EQ(asks.exit_asks, 4u);
}

// One screenshot of the stand-in world at frame 2, drawn inline ("0") or on the render thread.
std::vector<std::uint8_t> world_shot(WindowRun& t, const fs::path& path, const char* thread_value,
                                     std::function<Result<RunOutcome>(TestApp&)> go) {
    switches::publish("HALVENDOR_RENDER_THREAD", std::string(thread_value));
    TestApp app;
    app.make = [&](TestApp& a) {
        if (a.frames == 2) a.shot = ScreenshotRequest{path.string(), 7};
        return FrameOutput{};
    };
    app.exit_when = [](TestApp& a) { return a.frames >= 2 && !a.shot; };
    auto outcome = go(app);
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().to_string());
    EXPECT_EQ(app.shots.size(), 1u);
    if (app.shots.empty() || app.shots[0].second) {
        ADD_FAILURE() << (app.shots.empty() ? "no screenshot" : *app.shots[0].second);
        return {};
    }
    (void)t;
    std::uint32_t w = 0, h = 0;
    return ts::read_png(ts::read_file(path), w, h);
}

TEST_F(WindowRun, InlineAndRenderThreadDrawTheSamePicture) {
    switches::publish("HALVENDOR_SYNC_SWEEP", "1");
    const Scene scene = ts::stand_in_world();
    const auto go = [&](TestApp& app) { return run_app(app, 20, scene, 320, 180); };
    const auto inline_pixels = world_shot(*this, dir_ / "inline.png", "0", go);
    const auto thread_pixels = world_shot(*this, dir_ / "thread.png", "00", go);
    ASSERT_FALSE(inline_pixels.empty());
    EXPECT_EQ(inline_pixels.size(), 320u * 180u * 4u);
    EXPECT_TRUE(inline_pixels == thread_pixels) << "the two screenshots differ";
    // Not a blank picture: the world was drawn.
    EXPECT_NE(std::count(inline_pixels.begin(), inline_pixels.end(), inline_pixels[0]),
              static_cast<std::ptrdiff_t>(inline_pixels.size()));
}

TEST_F(WindowRun, AnInterfaceFrameScreenshotHasThePicturesColoursAndOpaqueAlpha) {
    constexpr std::uint32_t W = 160, H = 96;
    auto pic = std::make_shared<LayerPicture>(LayerPicture{std::vector<std::uint8_t>(W * H * 4), W, H});
    for (std::uint32_t i = 0; i < W * H; ++i) {
        pic->bytes[i * 4 + 0] = static_cast<std::uint8_t>(i % 251);
        pic->bytes[i * 4 + 1] = static_cast<std::uint8_t>((i / W) * 2);
        pic->bytes[i * 4 + 2] = static_cast<std::uint8_t>(255 - i % 199);
        pic->bytes[i * 4 + 3] = static_cast<std::uint8_t>(i % 3 == 0 ? 128 : 255);
    }
    const std::shared_ptr<const LayerPicture> screen = pic;
    const auto path = dir_ / "ui.png";
    TestApp app;
    app.make = [&](TestApp& a) {
        if (a.frames == 2) {
            a.shot = ScreenshotRequest{path.string(), 1};
            a.want_snapshot = true;
        }
        FrameOutput out;
        out.screen = screen;
        return out;
    };
    app.exit_when = [](TestApp& a) { return a.frames >= 3 && !a.shot; };
    auto outcome = run_app(app, 20, Scene::empty(), W, H);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    ASSERT_EQ(app.shots.size(), 1u);
    ASSERT_FALSE(app.shots[0].second) << *app.shots[0].second;
    std::uint32_t w = 0, h = 0;
    const auto png = ts::read_png(ts::read_file(path), w, h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    std::size_t wrong = 0;
    for (std::uint32_t i = 0; i < W * H; ++i) {
        for (int c = 0; c < 3; ++c) wrong += png[i * 4 + c] != pic->bytes[i * 4 + c];
        wrong += png[i * 4 + 3] != 255;
    }
    EXPECT_EQ(wrong, 0u);
    ASSERT_TRUE(app.snapshot);
    EXPECT_EQ(app.snapshot->size(), 49152u);
    EXPECT_TRUE(snapshot::taken());
}

TEST_F(WindowRun, ASurfaceWithoutCopySourceAnswersTheScreenshotAndStillPresents) {
    switches::publish("HALVENDOR_FAKE_SURFACE_NO_COPY", "1");
    TestApp app;
    app.make = [&](TestApp& a) {
        if (a.frames == 1) a.shot = ScreenshotRequest{(dir_ / "none.png").string(), 2};
        return FrameOutput{};
    };
    app.exit_when = [](TestApp& a) { return a.frames >= 3; };
    auto outcome = run_app(app, std::nullopt);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    EXPECT_EQ(outcome->frames_drawn, 3u);
    ASSERT_EQ(app.shots.size(), 1u);
    EXPECT_EQ(app.shots[0].second, std::optional<std::string>("the surface cannot be read back (no COPY_SRC)"));
    EXPECT_FALSE(fs::exists(dir_ / "none.png"));
}

TEST_F(WindowRun, HdrOnGivesAnSdrSurfaceThatNamesTheSetting) {
    switches::publish("HALVENDOR_HDR", "on");
    TestApp app;
    ::testing::internal::CaptureStderr();
    auto outcome = run_app(app, 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    EXPECT_NE(err.find("sRGB (SDR; HDR setting on)"), std::string::npos) << err;
}

TEST_F(WindowRun, WithoutAnAdapterTheRunEndsAtBoot) {
    const char* before = std::getenv("VK_DRIVER_FILES");
    const std::string saved = before ? before : "";
    setenv("VK_DRIVER_FILES", ts::no_gpu_driver_file().c_str(), 1);
    TestApp app;
    auto outcome = run_app(app, 3);
    if (before) setenv("VK_DRIVER_FILES", saved.c_str(), 1); else unsetenv("VK_DRIVER_FILES");
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().to_string(),
              "ks error [io]: create window: ks error [unsupported]: no GPU adapter is available on this machine");
    EXPECT_EQ(app.frames, 0u);
}

TEST_F(WindowRun, TheCaptureWindowRunnerCountsItsFrames) {
    const Scene scene = ts::stand_in_world();
    capture_window::CaptureWindowApp one;
    one.scene = &scene;
    one.title = "ks capture";
    one.width = 160;
    one.height = 96;
    one.frames_requested = 1;
    capture_window::run(one);
    ASSERT_TRUE(one.outcome.has_value()) << one.outcome.error().to_string();
    EXPECT_NE(one.outcome->find("(Vulkan)"), std::string::npos);
    EXPECT_EQ(one.frames_presented, 1u);

    capture_window::CaptureWindowApp closed;
    closed.scene = &scene;
    closed.title = "ks capture";
    closed.frames_requested = 10;
    closed.after_frame = [](std::uint64_t n) {
        if (n == 3) capture_window::request_close();
    };
    capture_window::run(closed);
    ASSERT_TRUE(closed.outcome.has_value()) << closed.outcome.error().to_string();
    EXPECT_EQ(closed.frames_presented, 3u);
}

// xdotool drives the keyboard and the mouse of the window under test.
bool have_xdotool() {
    return fs::exists("/usr/bin/xdotool");
}

// A colour cursor is built once for its id; a picture the shell cannot take is reported in
// every frame that wants it and nothing is cached for it.
TEST_F(WindowRun, ColourCursorRefusalsAreReportedInEveryFrameThatWantsThem) {
    auto good = std::make_shared<CursorPicture>();
    good->pixels = std::make_shared<const std::vector<std::uint8_t>>(16 * 16 * 4, 200);
    good->id = 4;
    good->width = good->height = 16;
    good->hot_x = good->hot_y = 2;
    auto bad = std::make_shared<CursorPicture>(*good);
    bad->id = 9;
    bad->pixels = std::make_shared<const std::vector<std::uint8_t>>(60, 1);
    TestApp app;
    app.make = [&](TestApp& a) {
        FrameOutput out;
        out.cursor_picture = a.frames <= 3 ? good : bad;
        return out;
    };
    ::testing::internal::CaptureStderr();
    auto outcome = run_app(app, 5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    std::size_t refused = 0;
    for (std::size_t at = err.find("ks-render: cursor picture 9 refused: "); at != std::string::npos;
         at = err.find("ks-render: cursor picture 9 refused: ", at + 1))
        ++refused;
    EXPECT_EQ(refused, 2u) << err;
    EXPECT_EQ(err.find("cursor picture 4 refused"), std::string::npos);
}

// A resized window reconfigures the surface on the render thread; the program is asked for
// frames of the new size and the screenshot has it.
TEST_F(WindowRun, AResizedWindowDrawsAtItsNewSize) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    const auto path = dir_ / "resized.png";
    TestApp app;
    std::uint32_t shot_width = 0;
    app.make = [&](TestApp& a) {
        if (a.frames == 2)
            (void)std::system("xdotool search --sync --name 'ks window test' windowsize --sync 200 120 >/dev/null 2>&1");
        if (a.width == 200 && a.height == 120 && !a.shot && a.shots.empty()) {
            a.shot = ScreenshotRequest{path.string(), 3};
            shot_width = a.width;
        }
        return FrameOutput{};
    };
    const auto start = std::chrono::steady_clock::now();
    app.exit_when = [&](TestApp& a) {
        return !a.shots.empty() || std::chrono::steady_clock::now() - start > std::chrono::seconds(15);
    };
    auto outcome = run_app(app, std::nullopt);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    ASSERT_EQ(shot_width, 200u) << "the window never reported its new size";
    ASSERT_EQ(app.shots.size(), 1u);
    ASSERT_FALSE(app.shots[0].second) << *app.shots[0].second;
    std::uint32_t w = 0, h = 0;
    (void)ts::read_png(ts::read_file(path), w, h);
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 120u);
}

TEST_F(WindowRun, HeldKeysTextAndTheNumericKeypad) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    const auto start = std::chrono::steady_clock::now();
    app.make = [&](TestApp& a) {
        if (a.frames == 3)
            (void)std::system(
                "(xdotool search --sync --name 'ks window test' windowfocus --sync; xdotool keydown a; sleep 1.2; "
                "xdotool keyup a; xdotool key KP_7; xdotool key KP_7) >/dev/null 2>&1 &");
        return FrameOutput{};
    };
    app.exit_when = [&](TestApp& a) {
        int keys = 0;
        for (const auto& e : a.inputs) keys += e.kind == InputKind::Key && e.b1 == 58 && e.b3 == 0;
        return keys >= 2 || std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
    };
    auto outcome = run_app(app, std::nullopt);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    int a_press = 0, a_release = 0, a_chars = 0, pad = 0;
    for (const auto& e : app.inputs) {
        if (e.kind == InputKind::Key && e.b1 == 5) (e.b3 ? a_press : a_release)++;
        if (e.kind == InputKind::Char && e.w4 == 'a') ++a_chars;
        if (e.kind == InputKind::Key && e.b1 == 58 && e.b2 == 7 && e.b3 == 1) ++pad;
    }
    EXPECT_EQ(a_press, 1);
    EXPECT_EQ(a_release, 1);
    EXPECT_GE(a_chars, 2) << "a held key types its repeats";
    EXPECT_EQ(pad, 2);
}

TEST_F(WindowRun, CursorHeldAtTheCentreAndReleased) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    TestApp app;
    std::size_t inputs_before_release = 0;
    app.make = [&](TestApp& a) {
        FrameOutput out;
        if (a.frames == 2)
            (void)std::system("xdotool search --sync --name 'ks window test' windowfocus --sync >/dev/null 2>&1");
        out.cursor_mode = a.frames >= 3 && a.frames <= 6 ? 2 : 0;
        if (a.frames == 7) inputs_before_release = a.inputs.size();
        return out;
    };
    app.exit_when = [](TestApp& a) { return a.frames >= 8; };
    auto outcome = run_app(app, std::nullopt);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    std::vector<InputEvent> centred;
    for (std::size_t i = inputs_before_release; i < app.inputs.size(); ++i)
        if (app.inputs[i].kind == InputKind::CursorMoved) centred.push_back(app.inputs[i]);
    ASSERT_GE(centred.size(), 1u);
    EXPECT_EQ(centred[0].f4(), app.width * 0.5f);
    EXPECT_EQ(centred[0].f8(), app.height * 0.5f);
}

// HALVENDOR_INJECT_ONLY is read once a process: the test runs itself as a child with it set.
TEST_F(WindowRun, InjectOnlyDropsSystemInputUntilTheHandOver) {
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    if (!std::getenv("KS_INJECT_CHILD")) {
        auto env = ts::software_gpu_environment();
        for (const char* name : {"DISPLAY", "XDG_RUNTIME_DIR", "PATH", "XAUTHORITY", "HOME"})
            if (const char* v = std::getenv(name)) env[name] = v;
        env["HALVENDOR_INJECT_ONLY"] = "";
        env["KS_INJECT_CHILD"] = "1";
        const auto child = ts::run_with_environment(fs::read_symlink("/proc/self/exe").string(),
                                                    {"--gtest_filter=WindowRun.InjectOnly*"}, env);
        EXPECT_EQ(child.exit_code, 0) << child.out << child.err;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
        return;
    }
    ASSERT_TRUE(injection_only());
    TestApp app;
    const auto start = std::chrono::steady_clock::now();
    std::size_t seen_before_hand_over = 0;
    app.make = [&](TestApp& a) {
        if (a.frames == 3)
            (void)std::system("xdotool search --sync --name 'ks window test' windowfocus --sync key b >/dev/null 2>&1");
        if (a.frames == 8) {
            seen_before_hand_over = a.inputs.size();
            hand_over();
            (void)std::system("xdotool search --sync --name 'ks window test' windowfocus --sync key c >/dev/null 2>&1");
        }
        return FrameOutput{};
    };
    app.exit_when = [&](TestApp& a) {
        for (const auto& e : a.inputs)
            if (e.kind == InputKind::Key && e.b1 == 31 && e.b3 == 0) return true;
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(15);
    };
    auto outcome = run_app(app, std::nullopt);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().to_string();
    EXPECT_EQ(seen_before_hand_over, 0u) << "system input reached the program before the hand-over";
    bool c_pressed = false;
    for (const auto& e : app.inputs) c_pressed |= e.kind == InputKind::Key && e.b1 == 31 && e.b3 == 1;
    EXPECT_TRUE(c_pressed);
    EXPECT_FALSE(injection_only());
}

}  // namespace
}  // namespace ks::render::wind
