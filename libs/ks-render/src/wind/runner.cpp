// The window runner over SDL2. The event loop runs on the calling thread: it drains the shell's
// events (window, keyboard, text, mouse), then, about to wait, draws a frame when one was asked
// for (the previous frame asks for the next unless the program wants to exit). A hidden window
// never waits: it polls and draws frame after frame.
//
// Boot opens the window, the GPU with the shell's surface extensions, the surface (its format
// chosen for the HDR setting), the first renderer and the link; every failure that prevents
// drawing becomes the run's fatal text. The redraw asks the program for its frame and hands the
// scene half and then the drawing half to the link; reports come back and are finished here.
#include "ks/render/wind/runner.hpp"

#include <vulkan/vulkan.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"
#include "ks/render/gpu/surface.hpp"
#include "ks/render/renderer/renderer.hpp"
#include "ks/render/switches/runner.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/render/wind/hud_freeze.hpp"
#include "ks/render/wind/link.hpp"
#include "ks/render/wind/present.hpp"
#include "ks/render/wind/reports.hpp"
#include "../switches/switch_text.hpp"

namespace ks::render::wind {

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string no_adapter_text() {
    return KsError(ErrorKind::Unsupported, "no GPU adapter is available on this machine").to_string();
}

// Whether the GPU layer finds any adapter (asked when the shell refuses a Vulkan window).
bool any_adapter() {
    auto probe = gpu::Gpu::open();
    return !probe || probe->has_value();
}

struct WindowState {
    std::string title;
    SDL_Window* window = nullptr;
    std::uint32_t width = 1, height = 1;
    std::uint32_t resize_retries = 3;
    bool cursor_hidden = false;
};

// The shell's window, made before the GPU: it owns the SDL window until boot hands it over.
struct ShellWindow {
    SDL_Window* window = nullptr;
    ~ShellWindow() {
        if (window) SDL_DestroyWindow(window);
    }
};

std::pair<std::uint32_t, std::uint32_t> drawable_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// The boot's pieces that the capture runner shares: the GPU with the window's extensions and the
// surface made on it.
struct OpenedGpu {
    gpu::Gpu gpu;
    gpu::Surface surface;
};
Result<OpenedGpu> open_gpu_for(SDL_Window* window) {
    unsigned count = 0;
    std::vector<std::string> extensions;
    if (SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) {
        std::vector<const char*> names(count);
        SDL_Vulkan_GetInstanceExtensions(window, &count, names.data());
        extensions.assign(names.begin(), names.end());
    }
    auto opened = gpu::Gpu::open(extensions);
    if (!opened) return Unexpected(opened.error());
    if (!*opened) return Unexpected(KsError(ErrorKind::Unsupported, "no GPU adapter is available on this machine"));
    gpu::Gpu g = std::move(**opened);
    VkSurfaceKHR raw = VK_NULL_HANDLE;
    if (!SDL_Vulkan_CreateSurface(window, static_cast<VkInstance>(gpu::native_instance(g)), &raw))
        return Unexpected(KsError(ErrorKind::Io, fmt::format("create surface: {}", SDL_GetError())));
    auto surface = gpu::Surface::adopt(g, reinterpret_cast<std::uint64_t>(raw));
    if (!surface) return Unexpected(KsError(ErrorKind::Io, fmt::format("create surface: {}", surface.error().to_string())));
    return OpenedGpu{std::move(g), std::move(*surface)};
}

class Handler {
  public:
    Handler(const Scene& scene, const WindowConfig& config, WindowApp& app, std::optional<std::uint64_t> bound)
        : scene_(scene), config_(config), app_(app), bound_(bound) {}

    void run_loop();
    std::optional<std::string> fatal;
    std::string adapter;
    std::uint64_t frames = 0;
    RenderLink link;

    ~Handler() {
        link.shutdown();
        for (auto& [id, cursor] : cursors_) SDL_FreeCursor(cursor);
        if (state_) SDL_DestroyWindow(state_->window);
    }

  private:
    void boot();
    void fail(std::string text) {
        fatal = std::move(text);
        exit_ = true;
    }
    void window_event(const SDL_Event& e);
    void redraw();
    // The event-loop side of a scene change: false when the run must end (the text is stored).
    bool scene_change();
    bool poll_scene_handover(bool wait);
    // Handles one poll's answer: true when the change is over (status 0 or 1).
    bool scene_answer(const SceneAnswer& answer);
    void finish_scene_change(const SceneReply& reply, bool print);
    void finish_report(FrameReport report);
    void send(const InputEvent& event) {
        const auto [w, h] = size();
        app_.input(event, w, h);
    }
    std::pair<std::uint32_t, std::uint32_t> size() const {
        return state_ ? std::pair{state_->width, state_->height} : std::pair{1u, 1u};
    }
    bool input_allowed() const { return !injection_only(); }
    void apply_display_request();
    void apply_cursor(const FrameOutput& out);
    void apply_cursor_picture(const FrameOutput& out);
    void resized(std::uint32_t w, std::uint32_t h);
    std::pair<float, float> to_physical(int x, int y) const;

    Scene scene_;
    const WindowConfig& config_;
    WindowApp& app_;
    std::optional<std::uint64_t> bound_;
    std::optional<WindowState> state_;
    bool exit_ = false;
    bool redraw_pending_ = false;
    bool polling_ = false;
    bool scene_pending_ = false;
    std::uint8_t grab_ = 0;
    float cursor_x_ = 0, cursor_y_ = 0;
    std::shared_ptr<const void> feed_;
    std::optional<RedrawTimings> timings_;
    double last_scene_ms_ = 0, last_redraw_ms_ = 0;
    HudFreezeState freeze_;
    // Colour cursors by picture id, built once; the one set on the window, if any.
    std::map<std::uint64_t, SDL_Cursor*> cursors_;
    std::optional<std::uint64_t> cursor_set_;
    DisplaySettings applied_display_{0, 0, 0, 2};
};

std::pair<float, float> Handler::to_physical(int x, int y) const {
    if (!state_) return {static_cast<float>(x), static_cast<float>(y)};
    int lw = 0, lh = 0;
    SDL_GetWindowSize(state_->window, &lw, &lh);
    const auto [pw, ph] = drawable_size(state_->window);
    const float sx = lw > 0 ? static_cast<float>(pw) / lw : 1.0f;
    const float sy = lh > 0 ? static_cast<float>(ph) / lh : 1.0f;
    return {x * sx, y * sy};
}

void Handler::boot() {
    if (state_) return;
    const bool physical = window_physical();
    Uint32 flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | (hidden() ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    if (!physical) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, injection_only() ? "1" : "0");
    ShellWindow shell;
    shell.window = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    static_cast<int>(std::max(config_.width, 1u)),
                                    static_cast<int>(std::max(config_.height, 1u)), flags);
    if (!shell.window) {
        // A Vulkan window needs a driver: without any adapter the shell refuses the window.
        if (!any_adapter()) return fail("create window: " + no_adapter_text());
        return fail(fmt::format("create window: {}", SDL_GetError()));
    }
    if (auto at = window_at()) SDL_SetWindowPosition(shell.window, at->first, at->second);
    if (config_.fullscreen) {
        SDL_SetWindowFullscreen(shell.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else if (physical) {
        SDL_RestoreWindow(shell.window);
        SDL_SetWindowSize(shell.window, static_cast<int>(config_.width), static_cast<int>(config_.height));
    }
    auto [w, h] = drawable_size(shell.window);
    const bool profile = switch_text::raw("HALVENDOR_PROFILE").has_value();
    const auto clock = Clock::now();
    auto opened = open_gpu_for(shell.window);
    if (!opened) {
        if (opened.error().kind() == ErrorKind::Unsupported && opened.error().to_string().find("no GPU adapter") != std::string::npos)
            return fail("create window: " + no_adapter_text());
        return fail("create window: " + opened.error().to_string());
    }
    gpu::Gpu& g = opened->gpu;
    if (profile)
        std::fprintf(stderr, "profile: boot, window opened; adapter and device ready in %.1f ms (%s)\n", ms_since(clock),
                     g.info.text().c_str());
    const auto caps = opened->surface.capabilities();
    const HdrMode mode = hdr_mode();
    SurfaceChoice choice = choose_surface_format(caps, mode);
    if (choice.format == gpu::TextureFormat::Undefined || (choice.hdr && choice.format != gpu::TextureFormat::Rgba16Float)) {
        // A surface the renderer cannot draw into directly: the first drawable SDR format.
        choice = choose_surface_format(caps, HdrMode::Off);
        if (choice.format == gpu::TextureFormat::Undefined) choice = {"bgra8unorm-srgb", gpu::TextureFormat::Bgra8UnormSrgb};
    }
    const float paper_white = game::tuning::value(game::tuning::render::hdr_paper_white_nits);
    std::fprintf(stderr, "%s\n", surface_line(choice, mode, bloom_enabled(), paper_white).c_str());
    const std::uint32_t limit = g.device.limits().max_texture_dimension_2d;
    gpu::SurfaceConfiguration sc;
    // HALVENDOR_FAKE_SURFACE_NO_COPY stands for a surface without copy source (tests).
    sc.copy_src = caps.copy_src && !switch_text::raw("HALVENDOR_FAKE_SURFACE_NO_COPY");
    sc.format = choice.format;
    sc.space = choice.space;
    sc.width = surface_side(w, limit);
    sc.height = surface_side(h, limit);
    sc.present_mode = present_mode_now(caps.present_modes, display_settings().vsync != 0);
    sc.alpha = caps.alpha_modes.empty() ? gpu::AlphaMode::Auto : caps.alpha_modes.front();
    if (auto configured = opened->surface.configure(sc); !configured)
        return fail("create window: " + configured.error().to_string());
    const std::string_view format_name = gpu::format_name(choice.format);
    std::fprintf(stderr, "ks-render: post ao %s bloom %s (scene %.*s, ui %.*s, linear %s)\n",
                 ao_enabled() ? "true" : "false", bloom_enabled() ? "true" : "false",
                 static_cast<int>(format_name.size()), format_name.data(), static_cast<int>(format_name.size()),
                 format_name.data(), "false");
    if (profile) std::fprintf(stderr, "profile: boot, surface configured at %.1f ms\n", ms_since(clock));
    auto renderer = Renderer::create(g, scene_, choice.format, nullptr, {}, false);
    if (!renderer) return fail("create window: " + renderer.error().to_string());
    if (profile) std::fprintf(stderr, "profile: boot, first renderer built at %.1f ms\n", ms_since(clock));
    WindowState state{config_.title, shell.window, sc.width, sc.height, 3, false};
    shell.window = nullptr;
    adapter = g.info.text();
    app_.release_uploaded_textures(scene_.textures.size());
    WindowDrawing::Parts parts{std::move(opened->gpu), std::move(opened->surface), scene_, std::move(*renderer),
                               sc.copy_src, profile};
    auto drawing = std::make_unique<WindowDrawing>(std::move(parts));
    const auto inline_drawing = switch_text::raw("HALVENDOR_RENDER_THREAD");
    link = inline_drawing && *inline_drawing == "0" ? RenderLink::make_inline(std::move(drawing))
                                                    : RenderLink::make_thread(std::move(drawing));
    if (profile) timings_.emplace(Clock::now());
    if (auto path = switch_text::raw("HALVENDOR_FRAME_LOG")) frame_log::open(*path);
    if (hidden()) polling_ = true;
    redraw_pending_ = true;
    state_ = std::move(state);
    SDL_StartTextInput();
}

void Handler::resized(std::uint32_t w, std::uint32_t h) {
    if (window_physical() && !config_.fullscreen) {
        if (SDL_GetWindowFlags(state_->window) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(state_->window);
        if ((w != config_.width || h != config_.height) && state_->resize_retries > 0) {
            --state_->resize_retries;
            SDL_SetWindowSize(state_->window, static_cast<int>(config_.width), static_cast<int>(config_.height));
        }
    }
    if (w == 0 || h == 0 || link.kind() == RenderLink::Kind::None) return;
    const auto [cw, ch] = link.resize(w, h);
    state_->width = cw;
    state_->height = ch;
}

void Handler::window_event(const SDL_Event& e) {
    if (!state_) return;
    const bool allowed = input_allowed();
    switch (e.type) {
        case SDL_QUIT:
            if (app_.keep_window_open())
                std::fprintf(stderr, "%.*s\n", static_cast<int>(kCloseIgnored.size()), kCloseIgnored.data());
            else
                exit_ = true;
            return;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    const auto [w, h] = drawable_size(state_->window);
                    resized(w, h);
                    return;
                }
                case SDL_WINDOWEVENT_CLOSE: {
                    SDL_Event quit{};
                    quit.type = SDL_QUIT;
                    window_event(quit);
                    return;
                }
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (allowed) send(InputEvent::focus(e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED));
                    return;
                case SDL_WINDOWEVENT_LEAVE:
                    if (allowed) send(InputEvent::cursor_left());
                    return;
                case SDL_WINDOWEVENT_EXPOSED:
                    redraw_pending_ = true;
                    return;
                default: return;
            }
        case SDL_TEXTINPUT: {
            if (!allowed) return;
            const std::string_view text(e.text.text);
            for (std::size_t pos = 0; pos < text.size();) {
                const char32_t c = next_utf8(text, pos);
                if (!is_control_char(c)) send(InputEvent::character(c));
            }
            return;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            if (!allowed || e.key.repeat) return;
            const auto code = w3c_code_of_scancode(e.key.keysym.scancode);
            KeyCode key{kNoKey, 0};
            if (!code.empty()) {
                key = key_from_physical(code);
            } else {
                const SDL_Keycode sym = e.key.keysym.sym;
                if (sym > 0 && sym < 0x80) key = key_from_logical(std::string(1, static_cast<char>(sym)));
            }
            if (key.first != kNoKey) send(InputEvent::key(key.first, key.second, e.type == SDL_KEYDOWN));
            return;
        }
        case SDL_MOUSEMOTION: {
            if (!allowed) return;
            if (grab_ != 0) {
                send(InputEvent::mouse_delta(static_cast<float>(e.motion.xrel), static_cast<float>(e.motion.yrel)));
                return;
            }
            const auto [x, y] = to_physical(e.motion.x, e.motion.y);
            cursor_x_ = x;
            cursor_y_ = y;
            send(InputEvent::cursor_moved(x, y));
            return;
        }
        case SDL_MOUSEWHEEL:
            if (allowed) send(InputEvent::wheel(e.wheel.preciseY));
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!allowed) return;
            std::uint8_t button = 0;
            if (e.button.button == SDL_BUTTON_LEFT) button = 0;
            else if (e.button.button == SDL_BUTTON_MIDDLE) button = 1;
            else if (e.button.button == SDL_BUTTON_RIGHT) button = 2;
            else return;
            if (grab_ == 0) {
                const auto [x, y] = to_physical(e.button.x, e.button.y);
                if (x != cursor_x_ || y != cursor_y_) {
                    cursor_x_ = x;
                    cursor_y_ = y;
                    send(InputEvent::cursor_moved(x, y));
                }
            }
            send(InputEvent::mouse_button(button, e.type == SDL_MOUSEBUTTONDOWN));
            return;
        }
        default: return;
    }
}

void Handler::apply_display_request() {
    const DisplaySettings wanted = display_settings();
    if (wanted.vsync == 2 || wanted == applied_display_) return;
    applied_display_ = wanted;
    if (state_) {
        if (wanted.window_mode != 0) {
            // Every fullscreen request is borderless fullscreen on the window's monitor.
            SDL_SetWindowFullscreen(state_->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            SDL_SetWindowFullscreen(state_->window, 0);
            SDL_SetWindowSize(state_->window, static_cast<int>(std::max(wanted.width, 1u)),
                              static_cast<int>(std::max(wanted.height, 1u)));
        }
    }
    if (link.kind() != RenderLink::Kind::None) link.set_vsync(wanted.vsync != 0);
}

void Handler::apply_cursor(const FrameOutput& out) {
    if (!state_) return;
    // In runs driven by injected input the real cursor is left alone.
    const std::uint8_t m = injection_only() ? grab_ : out.cursor_mode;
    if (m == 1 && grab_ == 0) {
        SDL_SetWindowGrab(state_->window, SDL_TRUE);
        if (SDL_GetWindowGrab(state_->window)) grab_ = 1;
    } else if (m == 2 && grab_ != 2) {
        if (grab_ == 1) {
            SDL_SetWindowGrab(state_->window, SDL_FALSE);
            grab_ = 0;
        }
        int lw = 0, lh = 0;
        SDL_GetWindowSize(state_->window, &lw, &lh);
        SDL_WarpMouseInWindow(state_->window, static_cast<int>(std::lround(lw * 0.5)), static_cast<int>(std::lround(lh * 0.5)));
        SDL_SetWindowGrab(state_->window, SDL_TRUE);
        if (SDL_GetWindowGrab(state_->window)) {
            grab_ = 2;
            cursor_x_ = static_cast<float>(state_->width) * 0.5f;
            cursor_y_ = static_cast<float>(state_->height) * 0.5f;
        }
    } else if (m == 0 && grab_ != 0) {
        SDL_SetWindowGrab(state_->window, SDL_FALSE);
        grab_ = 0;
        send(InputEvent::cursor_moved(cursor_x_, cursor_y_));
    }
    apply_cursor_picture(out);
    if (out.hide_cursor != state_->cursor_hidden) {
        state_->cursor_hidden = out.hide_cursor;
        SDL_ShowCursor(out.hide_cursor ? SDL_DISABLE : SDL_ENABLE);
    }
}

void Handler::apply_cursor_picture(const FrameOutput& out) {
    const auto& picture = out.cursor_picture;
    if (picture && cursor::hardware_cursor_enabled()) {
        if (cursor_set_ == picture->id) return;
        auto cached = cursors_.find(picture->id);
        if (cached == cursors_.end()) {
            SDL_Cursor* made = nullptr;
            std::string refusal;
            const std::size_t need = std::size_t{picture->width} * picture->height * 4;
            if (!picture->pixels || picture->width == 0 || picture->height == 0 || picture->pixels->size() != need) {
                refusal = fmt::format("the picture is {}x{} but holds {} bytes", picture->width, picture->height,
                                      picture->pixels ? picture->pixels->size() : 0);
            } else {
                // SDL copies the pixels into the cursor; the surface only borrows them meanwhile.
                SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                    const_cast<std::uint8_t*>(picture->pixels->data()), picture->width, picture->height, 32,
                    picture->width * 4, SDL_PIXELFORMAT_RGBA32);
                if (surface) {
                    made = SDL_CreateColorCursor(surface, picture->hot_x, picture->hot_y);
                    SDL_FreeSurface(surface);
                }
                if (!made) refusal = SDL_GetError();
            }
            if (!made) {
                std::fprintf(stderr, "ks-render: cursor picture %llu refused: %s\n",
                             static_cast<unsigned long long>(picture->id), refusal.c_str());
                SDL_SetCursor(SDL_GetDefaultCursor());
                cursor_set_.reset();
                return;
            }
            cached = cursors_.emplace(picture->id, made).first;
        }
        SDL_SetCursor(cached->second);
        cursor_set_ = picture->id;
    } else if (cursor_set_) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        cursor_set_.reset();
    }
}

void Handler::finish_report(FrameReport report) {
    report.pose_ms = last_scene_ms_;
    report.redraw_ms = last_redraw_ms_;
    if (report.screenshot) app_.screenshot_finished(report.screenshot->path, report.screenshot->error);
    if (report.snapshot) app_.snapshot_taken(std::move(*report.snapshot));
    if (timings_) {
        const auto [w, h] = size();
        if (auto lines = add_report(*timings_, report, Clock::now(), w, h))
            std::fprintf(stderr, "%s\n%s\n", lines->first.c_str(), lines->second.c_str());
    }
    if (report.layer_a) freeze_.hint_a = report.layer_a;
    if (!report.skipped) freeze_.hint_b = report.layer_b;
}

bool Handler::scene_answer(const SceneAnswer& answer) {
    if (const auto* text = std::get_if<std::string>(&answer)) {
        fail("scene change: " + *text);
        return false;
    }
    const auto& reply = std::get<SceneReply>(answer);
    if (reply.status == 2 || reply.status == 3) return false;
    scene_pending_ = false;
    finish_scene_change(reply, true);
    return true;
}

bool Handler::scene_change() {
    if (link.kind() == RenderLink::Kind::None) return true;
    if (scene_pending_) {
        (void)scene_answer(link.poll_scene_reply(false));
        if (exit_) return false;
        if (scene_pending_) return true;
    }
    auto request = app_.take_scene_request();
    if (!request) return true;
    if (auto error = link.start_scene(std::move(*request))) {
        fail("scene change: " + *error);
        return false;
    }
    scene_pending_ = true;
    (void)scene_answer(link.poll_scene_reply(false));
    return !exit_;
}

bool Handler::poll_scene_handover(bool wait) {
    if (!scene_pending_ || link.kind() == RenderLink::Kind::None) return true;
    const auto t0 = Clock::now();
    SceneReply reply;
    for (;;) {
        auto answer = link.poll_scene_reply(true);
        if (const auto* text = std::get_if<std::string>(&answer)) {
            fail("scene change: " + *text);
            return false;
        }
        reply = std::get<SceneReply>(answer);
        if (reply.status == 2) continue;
        if (reply.status == 3) {
            if (!wait) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        break;
    }
    scene_pending_ = false;
    if (timings_) {
        std::fprintf(stderr, "profile: hand-over finished in a 3-D frame after %.1f ms\n", ms_since(t0));
    }
    finish_scene_change(reply, reply.status != 1);
    return true;
}

void Handler::finish_scene_change(const SceneReply& reply, bool print) {
    if (reply.status == 1) {
        app_.scene_request_dropped();
        return;
    }
    if (timings_ && print)
        std::fprintf(stderr, "profile: scene change, renderer %s in %.1f ms\n", reply.extended ? "extended" : "rebuilt",
                     reply.build_ms);
    app_.scene_swapped(reply.extended);
    app_.release_uploaded_textures(reply.texture_count);
    if (!reply.extended) feed_.reset();
}

void Handler::redraw() {
    const auto t0 = Clock::now();
    // The timing rows of a profiled redraw: each the time since the previous one.
    std::vector<std::pair<const char*, double>> rows;
    auto last_row = t0;
    const auto row = [&](const char* name) {
        if (!timings_) return;
        const auto now = Clock::now();
        rows.emplace_back(name, std::chrono::duration<double, std::milli>(now - last_row).count());
        last_row = now;
    };
    apply_display_request();
    if (take_hand_over_notice()) {
        if (state_) SDL_RaiseWindow(state_->window);
        if (link.kind() != RenderLink::Kind::None) link.set_vsync(true);
    }
    std::vector<FrameReport> finished;
    link.collect_reports(finished);
    for (auto& r : finished) finish_report(std::move(r));
    finished.clear();
    row("drain");
    if (!scene_change()) return;
    row("hand_scene");
    if (auto feed = app_.effects_feed(); feed && feed != feed_) {
        link.attach_effects(feed);
        feed_ = std::move(feed);
    }
    const auto [w, h] = size();
    const auto t_app = Clock::now();
    FrameOutput out = app_.frame(w, h);
    const double app_ms = ms_since(t_app);
    row("app");
    auto screenshot = app_.pending_screenshot();
    const bool snapshot = app_.take_snapshot_request();
    OverlayHandles overlay = app_.overlay_handles();
    if (out.title && state_ && *out.title != state_->title) {
        state_->title = *out.title;
        SDL_SetWindowTitle(state_->window, state_->title.c_str());
    }
    const bool interface_frame = out.screen != nullptr;
    if (!interface_frame) {
        // A screenshot shows a finished scene: its frame waits until no change is in flight.
        if (!screenshot) {
            if (!poll_scene_handover(whole_uploads() != 0)) return;
        } else {
            do {
                if (!poll_scene_handover(true) || !scene_change()) return;
            } while (scene_pending_);
        }
        SceneFrame scene{std::move(out.node_transforms), out.day_time, std::move(overlay), out.tick, out.raining,
                         out.camera, out.weather_kind, out.weather_hold, whole_uploads()};
        const auto t_scene = Clock::now();
        auto drawn = link.sync_scene_frame(std::move(scene));
        const double scene_ms = ms_since(t_scene);
        if (!drawn) {
            fail(std::string(kRenderThreadStopped));
            return;
        }
        (void)app_.drawn_feedback(*drawn);
        freeze_hud_layers(out, freeze_, link.kind() == RenderLink::Kind::Thread);
        FramePacket packet{std::move(out.node_values), std::move(out.hud), std::move(out.marks), std::move(out.menu),
                           std::move(out.top), std::move(screenshot), out.distance_override, out.fog_distance,
                           out.shadow_softness, app_ms, whole_uploads(), snapshot};
        const bool capture = packet.screenshot.has_value() || packet.snapshot_wanted;
        link.draw_world_frame(std::move(packet), capture, finished);
        for (auto& r : finished) finish_report(std::move(r));
        last_scene_ms_ = scene_ms;
    } else {
        const auto t_ui = Clock::now();
        UiFramePacket packet{out.screen, std::move(out.screen_patch), std::move(screenshot), std::move(out.marks), snapshot};
        auto reply = link.draw_ui_frame(std::move(packet));
        link.collect_reports(finished);
        for (auto& r : finished) finish_report(std::move(r));
        FrameReport report;
        if (reply) {
            report.screenshot = std::move(reply->screenshot);
            report.snapshot = std::move(reply->snapshot);
        }
        report.hud_ms = ms_since(t_ui);
        report.runner_ms = app_ms;
        finish_report(std::move(report));
        freeze_.hint_b.reset();
    }
    row("draw");
    last_redraw_ms_ = ms_since(t0);
    if (timings_ && last_redraw_ms_ > 200.0) {
        std::string listed;
        for (const auto& [name, ms] : rows) listed += fmt::format("{} {:.1f}, ", name, ms);
        const double rest = last_redraw_ms_ - std::chrono::duration<double, std::milli>(last_row - t0).count();
        std::fprintf(stderr, "profile: slow redraw %.1f ms [ %srest %.1f ]\n", last_redraw_ms_, listed.c_str(), rest);
    }
    apply_cursor(out);
    if (frames < std::numeric_limits<std::uint64_t>::max()) ++frames;
    if (bound_ && frames >= *bound_) {
        exit_ = true;
        return;
    }
    if (app_.should_exit(!interface_frame, interface_frame))
        exit_ = true;
    else
        redraw_pending_ = true;
}

void Handler::run_loop() {
    boot();
    while (!exit_) {
        SDL_Event e;
        const bool busy = polling_ || redraw_pending_;
        const bool got = busy ? SDL_PollEvent(&e) != 0 : SDL_WaitEventTimeout(&e, 50) != 0;
        if (got) {
            window_event(e);
            continue;
        }
        // About to wait: a hidden run draws frame after frame; otherwise the asked-for redraw.
        if (state_ && (polling_ || redraw_pending_)) {
            redraw_pending_ = false;
            redraw();
        }
    }
}

}  // namespace

Result<RunOutcome> run(const Scene& scene, const WindowConfig& config, WindowApp& app,
                       std::optional<std::uint64_t> frame_bound) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return Unexpected(KsError(ErrorKind::Io, fmt::format("event loop: {}", SDL_GetError())));
    init_late_poses();
    RunOutcome outcome;
    std::optional<std::string> fatal;
    {
        Handler handler(scene, config, app, frame_bound);
        handler.run_loop();
        handler.link.shutdown();
        fatal = handler.fatal;
        outcome = {handler.adapter, handler.frames};
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (fatal) return Unexpected(KsError(ErrorKind::Io, *fatal));
    return outcome;
}

}  // namespace ks::render::wind

namespace ks::render::capture_window {

void request_close() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void run(CaptureWindowApp& app) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        app.outcome = Unexpected(KsError(ErrorKind::Io, fmt::format("create window: {}", SDL_GetError())));
        return;
    }
    struct Quit {
        ~Quit() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    } quit;
    const auto failed = [&](const KsError& error) {
        app.outcome = Unexpected(KsError(ErrorKind::Io, "create window: " + error.to_string()));
    };
    wind::ShellWindow shell;
    shell.window = SDL_CreateWindow(app.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    static_cast<int>(std::max(app.width, 1u)), static_cast<int>(std::max(app.height, 1u)),
                                    SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                        (hidden() ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN));
    if (!shell.window) {
        if (!wind::any_adapter())
            return failed(KsError(ErrorKind::Unsupported, "no GPU adapter is available on this machine"));
        return failed(KsError(ErrorKind::Io, fmt::format("create window: {}", SDL_GetError())));
    }
    const auto [w, h] = wind::drawable_size(shell.window);
    auto opened = wind::open_gpu_for(shell.window);
    if (!opened) return failed(opened.error());
    gpu::Gpu& g = opened->gpu;
    const auto caps = opened->surface.capabilities();
    const std::uint32_t m = g.device.limits().max_texture_dimension_2d;
    gpu::SurfaceConfiguration config;
    config.format = caps.formats.empty() || caps.formats.front().format == gpu::TextureFormat::Undefined
                        ? gpu::TextureFormat::Bgra8UnormSrgb
                        : caps.formats.front().format;
    config.alpha = caps.alpha_modes.empty() ? gpu::AlphaMode::Auto : caps.alpha_modes.front();
    config.width = wind::surface_side(w, m);
    config.height = wind::surface_side(h, m);
    config.present_mode = gpu::PresentMode::Fifo;
    if (auto configured = opened->surface.configure(config); !configured) return failed(configured.error());
    auto renderer = Renderer::create(g, *app.scene, config.format, nullptr, {}, false);
    if (!renderer) return failed(renderer.error());
    const auto targets = [&](std::uint32_t tw, std::uint32_t th) {
        auto frame = g.device.create_texture({"ks-render window frame", {tw, th, 1}, 1, 1, gpu::TextureDimension::D2,
                                              config.format,
                                              gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc});
        auto depth = g.device.create_texture({"ks-render window depth", {tw, th, 1}, 1, 1, gpu::TextureDimension::D2,
                                              gpu::TextureFormat::Depth32Float, gpu::texture_usage::RenderAttachment});
        return std::pair{frame, depth.create_view()};
    };
    auto [frame, depth] = targets(config.width, config.height);
    const auto finish = [&] {
        app.outcome = g.info.text();
        app.frames_presented = app.frame_counter;
    };
    bool done = false;
    while (!done) {
        SDL_Event e;
        while (!done && SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                finish();
                done = true;
            } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                const auto [nw, nh] = wind::drawable_size(shell.window);
                if (nw == 0 || nh == 0) continue;
                config.width = std::min(nw, std::max(m, 1u));
                config.height = std::min(nh, std::max(m, 1u));
                (void)opened->surface.configure(config);
                std::tie(frame, depth) = targets(config.width, config.height);
            }
        }
        if (done) break;
        (*renderer)->encode_frame(g.device, g.queue, *app.scene, frame.create_view(), depth, config.width, config.height);
        (void)opened->surface.present(frame);
        if (app.frame_counter < std::numeric_limits<std::uint64_t>::max()) ++app.frame_counter;
        if (app.after_frame) app.after_frame(app.frame_counter);
        if (app.frame_counter >= app.frames_requested) {
            // A close request that is already queued wins over the count.
            SDL_PumpEvents();
            if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) continue;
            finish();
            done = true;
        }
    }
    g.device.wait_idle();
}

}  // namespace ks::render::capture_window
