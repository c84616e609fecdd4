// The window's drawing state. A world frame applies its scene half (camera, hour, overlay, node
// transforms, weather), then its drawing half: node values and overrides, the renderer's frame
// into the frame texture, the interface layers over it, the present (a capture frame retries
// with a reconfigured surface), then the screenshot and the snapshot from the frame texture.
// Interface frames draw the screen picture instead of the world.
#include "ks/render/wind/present.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "ks/game/world/tuning.hpp"
#include "ks/game/world/tuning_entries.hpp"
#include "ks/render/capture/picture.hpp"
#include "ks/render/capture/snapshot.hpp"
#include "ks/render/switches/switches.hpp"
#include "ks/render/wind/reports.hpp"
#include "../switches/switch_text.hpp"

namespace ks::render::wind {

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool is_bgra(gpu::TextureFormat f) {
    return f == gpu::TextureFormat::Bgra8Unorm || f == gpu::TextureFormat::Bgra8UnormSrgb;
}

// The thread's whole-uploads value, set for a scope and restored after it.
struct WholeUploads {
    std::uint32_t saved = whole_uploads();
    explicit WholeUploads(std::uint32_t value) { set_whole_uploads(value); }
    ~WholeUploads() { set_whole_uploads(saved); }
};

}  // namespace

SurfaceChoice choose_surface_format(const gpu::SurfaceCapabilities& caps, HdrMode mode) {
    SurfaceChoice choice;
    if (!caps.formats.empty()) {
        choice.name = caps.formats.front().name;
        choice.format = caps.formats.front().format;
    } else {
        choice.name = "bgra8unorm-srgb";
    }
    if (mode == HdrMode::Auto || mode == HdrMode::On) {
        const auto offers = [&](std::string_view name, gpu::ColourSpace space) {
            for (const auto& f : caps.formats)
                if (f.name == name && std::find(f.spaces.begin(), f.spaces.end(), space) != f.spaces.end()) return true;
            return false;
        };
        if (offers("rgba16float", gpu::ColourSpace::ExtendedSrgbLinear))
            return {"rgba16float", gpu::TextureFormat::Rgba16Float, gpu::ColourSpace::ExtendedSrgbLinear, true};
        if (offers("rgb10a2unorm", gpu::ColourSpace::Bt2100Pq))
            return {"rgb10a2unorm", gpu::TextureFormat::Undefined, gpu::ColourSpace::Bt2100Pq, true};
    }
    return choice;
}

std::string_view hdr_mode_word(HdrMode mode) {
    switch (mode) {
        case HdrMode::Off: return "off";
        case HdrMode::On: return "on";
        default: return "auto";
    }
}

std::string surface_line(const SurfaceChoice& c, HdrMode mode, bool bloom, float paper_white) {
    if (c.hdr)
        return fmt::format("ks-render: window surface {} {} (HDR, {}), paper white {} nits, peak {} nits", c.name,
                           c.space == gpu::ColourSpace::Bt2100Pq ? "Bt2100Pq" : "ExtendedSrgbLinear",
                           c.space == gpu::ColourSpace::Bt2100Pq ? "BT.2100 PQ" : "scRGB extended linear",
                           paper_white, paper_white);
    if (bloom)
        return fmt::format("ks-render: window surface {} sRGB (SDR; HDR setting {}), bloom, paper white {} nits",
                           c.name, hdr_mode_word(mode), paper_white);
    return fmt::format("ks-render: window surface {} sRGB (SDR; HDR setting {}), paper white {} nits", c.name,
                       hdr_mode_word(mode), paper_white);
}

std::uint32_t surface_side(std::uint32_t side, std::uint32_t max_dimension) {
    return side == 0 ? 1 : std::min(side, std::max(max_dimension, 1u));
}

void apply_node_values(std::vector<float>& table, std::span<const std::pair<std::uint64_t, float>> values) {
    table.clear();
    for (const auto& [index, value] : values) {
        // A table the size of an index from outside is bounded by what a scene can hold.
        if (index >= (1ull << 24)) continue;
        if (table.size() < index + 1) table.resize(index + 1, 0.0f);
        table[index] = std::max(value, 0.0f);
    }
}

std::optional<std::pair<Vec3, Vec3>> parse_view(std::string_view text) {
    std::array<float, 6> v{};
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view part = switch_text::trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (count == 6) return std::nullopt;
        auto number = switch_text::parse_f32(part);
        if (!number) return std::nullopt;
        v[count++] = *number;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != 6) return std::nullopt;
    return std::pair{Vec3{v[0], v[1], v[2]}, Vec3{v[3], v[4], v[5]}};
}

std::optional<Camera> frame_camera(const std::optional<Camera>& own) {
    if (auto o = camera::view_override()) return o;
    if (auto text = switch_text::text("HALVENDOR_VIEW"))
        if (auto view = parse_view(*text)) {
            Camera c;
            c.eye = view->first;
            c.target = view->second;
            c.up = {0, 1, 0};
            c.fov_y_degrees = 50;
            c.near = game::tuning::value(game::tuning::camera::near_plane);
            c.far = game::tuning::value(game::tuning::camera::far_plane);
            return c;
        }
    return own;
}

WindowDrawing::WindowDrawing(Parts parts) : parts_(std::move(parts)) {
    make_targets();
}

WindowDrawing::~WindowDrawing() {
    if (parts_.gpu.device) parts_.gpu.device.wait_idle();
}

void WindowDrawing::make_targets() {
    const auto& config = parts_.surface.configuration();
    frame_ = parts_.gpu.device.create_texture({"ks-render window frame",
                                              {config.width, config.height, 1},
                                              1,
                                              1,
                                              gpu::TextureDimension::D2,
                                              config.format,
                                              gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc |
                                                  gpu::texture_usage::CopyDst});
    frame_view_ = frame_.create_view();
    depth_ = parts_.gpu.device
                 .create_texture({"ks-render live depth",
                                  {config.width, config.height, 1},
                                  1,
                                  1,
                                  gpu::TextureDimension::D2,
                                  gpu::TextureFormat::Depth32Float,
                                  gpu::texture_usage::RenderAttachment})
                 .create_view();
}

std::vector<std::uint8_t> WindowDrawing::sync_scene_frame(SceneFrame frame) {
    Renderer& r = *parts_.renderer;
    if (auto camera = frame_camera(frame.camera)) r.set_camera(*camera);
    if (auto hour = effective_hour()) {
        r.set_day_time(*hour);
    } else if (frame.day_time) {
        r.set_day_time(*frame.day_time);
    }
    WholeUploads uploads(frame.whole_uploads);
    if (take_forget_warm() && !switch_text::raw("HALVENDOR_WARM_NOFORGET")) r.forget_time_state();
    r.set_overlay_handles(frame.overlay);
    if (frame.weather_kind) r.set_weather(*frame.weather_kind, frame.weather_hold);
    weather_note::store(r.weather_summary());
    if (!frame.node_transforms.empty()) r.set_node_transforms(frame.node_transforms);
    const auto& config = parts_.surface.configuration();
    return r.drawn_nodes(parts_.scene, config.width, config.height);
}

Result<std::vector<std::uint8_t>> WindowDrawing::read_frame_rgba() {
    const auto& config = parts_.surface.configuration();
    auto bytes = gpu::read_back(parts_.gpu.device, parts_.gpu.queue, frame_, config.width, config.height, 4);
    if (!bytes) return bytes;
    if (is_bgra(config.format))
        for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) std::swap((*bytes)[i], (*bytes)[i + 2]);
    return bytes;
}

bool WindowDrawing::present(bool capture) {
    auto status = parts_.surface.present(frame_);
    for (int retry = 0; capture && !gpu::acquired(status) && retry < 3; ++retry) {
        (void)parts_.surface.configure(parts_.surface.configuration());
        status = parts_.surface.present(frame_);
    }
    if (!gpu::acquired(status) && capture)
        std::fprintf(stderr, "ks-render: no surface image for a capture frame; it is asked again\n");
    return gpu::acquired(status);
}

void WindowDrawing::finish(std::optional<ScreenshotRequest> screenshot, bool snapshot,
                          std::optional<ScreenshotResult>& shot, std::optional<std::vector<std::uint8_t>>& thumb) {
    const auto& config = parts_.surface.configuration();
    std::optional<std::vector<std::uint8_t>> pixels;
    if ((screenshot || snapshot) && parts_.surface_readable) {
        if (auto read = read_frame_rgba()) pixels = std::move(*read);
    }
    if (screenshot) {
        ScreenshotResult result{screenshot->path, screenshot->tag, std::nullopt};
        if (!parts_.surface_readable) {
            result.error = "the surface cannot be read back (no COPY_SRC)";
        } else if (!pixels) {
            result.error = "the frame could not be read back";
        } else {
            RgbaPicture picture{config.width, config.height, *pixels};
            for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
            if (auto written = picture::write_png(screenshot->path, picture); !written)
                result.error = written.error().to_string();
        }
        shot = std::move(result);
    }
    if (snapshot && pixels) {
        thumb = snapshot::thumbnail(*pixels, config.width, config.height, true, 128);
        snapshot::set_taken();
    }
}

FrameReport WindowDrawing::draw_world_frame(FramePacket packet) {
    const auto start = Clock::now();
    Renderer& r = *parts_.renderer;
    FrameReport report;
    report.runner_ms = packet.runner_ms;
    if (packet.distance_override) r.frame_shadow_distance = packet.distance_override;
    if (packet.fog_distance) {
        r.overrides.fog_distance_set = 1;
        r.overrides.fog_distance = *packet.fog_distance;
    }
    if (packet.shadow_softness) {
        r.overrides.shadow_softness_set = 1;
        r.overrides.shadow_softness = *packet.shadow_softness;
    }
    apply_node_values(node_values_, packet.node_values);
    pending_screenshot_ = std::move(packet.screenshot);
    snapshot_wanted_ = packet.snapshot_wanted;
    const auto& config = parts_.surface.configuration();
    {
        WholeUploads uploads(packet.whole_uploads);
        r.encode_frame(parts_.gpu.device, parts_.gpu.queue, parts_.scene, frame_view_, depth_, config.width,
                       config.height);
    }
    report.encode_ms = ms_since(start);
    const auto hud_start = Clock::now();
    if (packet.hud || packet.marks || packet.menu || packet.top) {
        if (!presenter_)
            if (auto made = ui_window::UiPresenter::create(parts_.gpu.device, parts_.gpu.queue, config.format))
                presenter_ = std::move(*made);
        if (presenter_) {
            (void)presenter_->draw_ui_layer(packet.hud, packet.marks, packet.menu, frame_view_, config.width,
                                            config.height);
            if (packet.top) (void)presenter_->draw_top_layer(*packet.top, frame_view_, config.width, config.height);
        }
    }
    if (presenter_) {
        report.layer_a = presenter_->hud_generation();
        report.layer_b = presenter_->menu_generation();
    }
    report.hud_ms = ms_since(hud_start);
    const auto present_start = Clock::now();
    const bool capture = pending_screenshot_.has_value() || snapshot_wanted_;
    if (!present(capture)) {
        report.skipped = true;
        report.total_ms = ms_since(start);
        return report;
    }
    finish(std::exchange(pending_screenshot_, std::nullopt), std::exchange(snapshot_wanted_, false), report.screenshot,
           report.snapshot);
    report.present_ms = ms_since(present_start);
    report.counters = r.frame_stats();
    if (frame_log::is_open()) report.cpu_rows = r.stage_times();
    report.total_ms = ms_since(start);
    return report;
}

UiFrameReply WindowDrawing::draw_ui_frame(UiFramePacket packet) {
    UiFrameReply reply;
    const auto& config = parts_.surface.configuration();
    if (!presenter_) {
        auto made = ui_window::UiPresenter::create(parts_.gpu.device, parts_.gpu.queue, config.format);
        if (!made) return reply;
        presenter_ = std::move(*made);
    }
    if (auto drawn = presenter_->draw_screen_picture(packet.screen, packet.patch, frame_view_); !drawn) {
        (void)present(false);
        if (packet.screenshot)
            reply.screenshot = ScreenshotResult{packet.screenshot->path, packet.screenshot->tag,
                                                "the 2-D frame was refused by the presenter"};
        return reply;
    }
    if (packet.marks) (void)presenter_->draw_ui_layer(std::nullopt, packet.marks, std::nullopt, frame_view_,
                                                     config.width, config.height);
    const bool capture = packet.screenshot.has_value() || packet.snapshot_wanted;
    if (!present(capture)) return reply;
    finish(std::move(packet.screenshot), packet.snapshot_wanted, reply.screenshot, reply.snapshot);
    return reply;
}

std::pair<std::uint32_t, std::uint32_t> WindowDrawing::resize(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t limit = parts_.gpu.device.limits().max_texture_dimension_2d;
    auto config = parts_.surface.configuration();
    config.width = surface_side(width, limit);
    config.height = surface_side(height, limit);
    (void)parts_.surface.configure(config);
    make_targets();
    return {config.width, config.height};
}

void WindowDrawing::set_vsync(bool vsync) {
    const auto caps = parts_.surface.capabilities();
    const auto mode = present_mode_now(caps.present_modes, vsync);
    auto config = parts_.surface.configuration();
    if (mode == config.present_mode) return;
    config.present_mode = mode;
    (void)parts_.surface.configure(config);
}

void WindowDrawing::attach_effects(std::shared_ptr<const void> feed) {
    if (feed == feed_) return;
    // The effects pass has no body yet: the feed is held so that it is attached once.
    feed_ = std::move(feed);
    ++effects_attached_;
}

SceneChanger::Target WindowDrawing::scene_target() {
    return {parts_.gpu, parts_.scene, parts_.renderer, parts_.renderer->target_format, parts_.profile};
}

SceneAnswer WindowDrawing::poll_scene(double slice_ms, bool wait) {
    const Renderer* before = parts_.renderer.get();
    auto answer = changer_.poll(scene_target(), slice_ms, wait);
    // A new renderer has no effects pass yet: the next feed is attached to it.
    if (parts_.renderer.get() != before) feed_.reset();
    return answer;
}

Result<void> WindowDrawing::start_scene(SceneRequest request) {
    return changer_.start(scene_target(), std::move(request));
}

}  // namespace ks::render::wind
