// The runner's link to drawing: none, inline (the drawing state on the event-loop thread) or a
// thread named "render" that owns the drawing state and carries out `RenderThreadMsg` values
// one at a time, in arrival order.
//
// Channels are unbounded: the event-loop thread never waits for the render thread except for an
// answer it needs (the drawn flags of a world frame, an interface frame's reply, a resize, a
// waiting scene poll, a capture frame's reports). Answers travel on a one-shot channel carried
// by the message; the frame reports on one channel of their own. A render thread that ended is
// seen only as closed channels. The link is used on the event-loop thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ks/assets/error.hpp"
#include "ks/render/gpu/surface.hpp"
#include "ks/render/wind/app.hpp"

namespace ks::render::wind {

// A multi-producer channel without bound. `close` is called by whichever end goes away: a send
// into a closed channel fails, a receive finds it closed once it is empty.
template <typename T>
class Channel {
  public:
    bool send(T value) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        items_.push_back(std::move(value));
        ready_.notify_one();
        return true;
    }
    // Blocks for the next value; none once the channel is closed and empty.
    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }
    // A value when one waits; none otherwise (`closed()` tells the two cases apart).
    std::optional<T> try_receive() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return std::nullopt;
        T value = std::move(items_.front());
        items_.pop_front();
        return value;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }
    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_ && items_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

// A scene poll's answer: a reply, or the error's text.
using SceneAnswer = std::variant<SceneReply, std::string>;

// The drawing state's operations, carried out on whichever thread owns it.
class Drawing {
  public:
    virtual ~Drawing() = default;
    // Applies the scene half of a frame; answers one drawn flag per scene node.
    virtual std::vector<std::uint8_t> sync_scene_frame(SceneFrame frame) = 0;
    virtual FrameReport draw_world_frame(FramePacket packet) = 0;
    virtual UiFrameReply draw_ui_frame(UiFramePacket packet) = 0;
    // Reconfigures the surface and the targets; answers the configured size.
    virtual std::pair<std::uint32_t, std::uint32_t> resize(std::uint32_t width, std::uint32_t height) = 0;
    // The present-mode rule, reconfiguring only when the mode changes.
    virtual void set_vsync(bool vsync) = 0;
    virtual void attach_effects(std::shared_ptr<const void> feed) = 0;
    virtual SceneAnswer poll_scene(double slice_ms, bool wait) = 0;
    virtual Result<void> start_scene(SceneRequest request) = 0;
    // Whether the render thread prints its profile lines.
    virtual bool profile() const { return false; }
};

struct Install {
    std::unique_ptr<Drawing> drawing;
};
struct SceneFrameMsg {
    std::promise<std::vector<std::uint8_t>> reply;
    std::unique_ptr<SceneFrame> frame;
};
struct FrameMsg {
    std::unique_ptr<FramePacket> packet;
};
struct SceneStart {
    SceneRequest request;
};
struct SceneSlice {
    std::promise<SceneAnswer> reply;
    bool wait = false;
};
struct EffectsFeed {
    std::promise<void> reply;
    std::shared_ptr<const void> feed;
};
struct Resize {
    std::promise<std::pair<std::uint32_t, std::uint32_t>> reply;
    std::uint32_t width = 0, height = 0;
};
struct Vsync {
    bool vsync = true;
};
struct UiFrame {
    std::promise<UiFrameReply> reply;
    std::unique_ptr<UiFramePacket> packet;
};
struct Stop {};
using RenderThreadMsg =
    std::variant<Install, SceneFrameMsg, FrameMsg, SceneStart, SceneSlice, EffectsFeed, Resize, Vsync, UiFrame, Stop>;

namespace render_thread {
// The render thread's loop: owns the drawing state once `Install` arrives (a second one is
// dropped); without one every other message is dropped unanswered and `Stop` is ignored. Ends on
// `Stop` or when the message channel is closed; closes both channels on its way out, also when
// a step throws.
void run(Channel<RenderThreadMsg>& messages, Channel<FrameReport>& reports);
// The word of a message in the profile lines ("Frame", "SceneStart", ...).
std::string_view word(const RenderThreadMsg& message);
}  // namespace render_thread

// The present-mode rule: with vsync wanted fifo, unless HALVENDOR_NOVSYNC is present and the
// run is not handed over; without vsync immediate, else mailbox, else fifo.
gpu::PresentMode choose_present_mode(std::span<const gpu::PresentMode> supported, bool vsync, bool novsync,
                                     bool handed_over);
// The same with the switch and the hand-over read now.
gpu::PresentMode present_mode_now(std::span<const gpu::PresentMode> supported, bool vsync);

class RenderLink {
  public:
    enum class Kind : std::uint8_t { None, Inline, Thread };

    RenderLink() = default;
    RenderLink(RenderLink&& other) noexcept { *this = std::move(other); }
    RenderLink& operator=(RenderLink&& other) noexcept;
    ~RenderLink();

    static RenderLink make_inline(std::unique_ptr<Drawing> drawing);
    // Starts the "render" thread and sends it `Install`; draws inline when the thread cannot
    // be started (with the "no render thread" line) or the install cannot be sent.
    static RenderLink make_thread(std::unique_ptr<Drawing> drawing);

    Kind kind() const { return kind_; }
    // The drawn flags; none when the render thread is gone (or there is no link).
    std::optional<std::vector<std::uint8_t>> sync_scene_frame(SceneFrame frame);
    // Inline: draws and appends the report to `finished`. Thread: sends the packet; when `wait`
    // (a capture frame), waits for every report in flight.
    void draw_world_frame(FramePacket packet, bool wait, std::vector<FrameReport>& finished);
    // Takes the reports that arrived, without blocking.
    void collect_reports(std::vector<FrameReport>& finished);
    std::optional<UiFrameReply> draw_ui_frame(UiFramePacket packet);
    SceneAnswer poll_scene_reply(bool wait);
    // Hands a request to the renderer; the error's text when it failed inline or the render
    // thread is gone (with a render thread, a failure on its side answers the next poll).
    std::optional<std::string> start_scene(SceneRequest request);
    std::pair<std::uint32_t, std::uint32_t> resize(std::uint32_t width, std::uint32_t height);
    void set_vsync(bool vsync);
    void attach_effects(std::shared_ptr<const void> feed);
    // Sends `Stop` and joins the thread.
    void shutdown();

    std::uint32_t in_flight() const { return in_flight_; }
    std::uint64_t scene_slices_sent() const { return slices_sent_; }
    // Tests: the inline drawing state.
    Drawing* inline_drawing() { return drawing_.get(); }

  private:
    Kind kind_ = Kind::None;
    std::unique_ptr<Drawing> drawing_;
    std::shared_ptr<Channel<RenderThreadMsg>> messages_;
    std::shared_ptr<Channel<FrameReport>> reports_;
    std::optional<std::future<SceneAnswer>> scene_reply_;
    std::thread thread_;
    std::uint32_t in_flight_ = 0;
    std::uint64_t slices_sent_ = 0;
};

inline constexpr std::string_view kRenderThreadStopped = "the render thread stopped";

}  // namespace ks::render::wind
