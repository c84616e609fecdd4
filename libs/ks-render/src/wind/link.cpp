// The render link and the render thread's loop. Replies are promises: a message dropped unread
// destroys its promise, which the waiting side sees as a broken promise, the "closed without an
// answer" of a channel. The thread closes both channels when it leaves, so a thread that died by
// an exception looks exactly like one that stopped.
#include "ks/render/wind/link.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "ks/render/switches/runner.hpp"
#include "../switches/switch_text.hpp"

namespace ks::render::wind {

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
std::optional<T> take(std::future<T>& f) {
    try {
        return f.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

bool ready(std::future<SceneAnswer>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool keeps_polling(const SceneAnswer& a) {
    const auto* reply = std::get_if<SceneReply>(&a);
    return reply && (reply->status == 2 || reply->status == 3);
}

}  // namespace

std::string_view render_thread::word(const RenderThreadMsg& m) {
    static constexpr std::string_view kWords[] = {"Install", "SceneFrame", "Frame",  "SceneStart", "SceneSlice",
                                                  "EffectsFeed", "Resize",  "Vsync", "UiFrame",    "Stop"};
    return kWords[m.index()];
}

void render_thread::run(Channel<RenderThreadMsg>& messages, Channel<FrameReport>& reports) {
    std::unique_ptr<Drawing> drawing;
    struct Closer {
        Channel<RenderThreadMsg>& m;
        Channel<FrameReport>& r;
        ~Closer() {
            m.close();
            // Messages sent before the close are dropped here, so that a request waiting for
            // its answer sees the reply's promise broken instead of waiting for ever.
            while (m.try_receive()) {
            }
            r.close();
        }
    } closer{messages, reports};
    for (;;) {
        auto next = messages.receive();
        if (!next) break;
        RenderThreadMsg& msg = *next;
        if (!drawing) {
            if (auto* install = std::get_if<Install>(&msg)) drawing = std::move(install->drawing);
            continue;  // everything else is dropped unanswered
        }
        if (std::holds_alternative<Stop>(msg)) break;
        const auto start = Clock::now();
        std::visit(
            [&](auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, SceneFrameMsg>) {
                    m.reply.set_value(drawing->sync_scene_frame(std::move(*m.frame)));
                } else if constexpr (std::is_same_v<M, FrameMsg>) {
                    reports.send(drawing->draw_world_frame(std::move(*m.packet)));
                } else if constexpr (std::is_same_v<M, SceneStart>) {
                    if (auto started = drawing->start_scene(std::move(m.request)); !started)
                        std::fprintf(stderr, "ks-render: the scene hand-over did not start: %s\n",
                                     started.error().to_string().c_str());
                } else if constexpr (std::is_same_v<M, SceneSlice>) {
                    m.reply.set_value(drawing->poll_scene(upload_slice_ms(), m.wait));
                } else if constexpr (std::is_same_v<M, EffectsFeed>) {
                    drawing->attach_effects(std::move(m.feed));
                    m.reply.set_value();
                } else if constexpr (std::is_same_v<M, Resize>) {
                    m.reply.set_value(drawing->resize(m.width, m.height));
                } else if constexpr (std::is_same_v<M, Vsync>) {
                    drawing->set_vsync(m.vsync);
                } else if constexpr (std::is_same_v<M, UiFrame>) {
                    m.reply.set_value(drawing->draw_ui_frame(std::move(*m.packet)));
                }
            },
            msg);
        if (drawing->profile()) {
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const auto w = word(msg);
            if ((w == "Frame" && ms > 60.0) || w == "SceneStart" || w == "SceneSlice")
                std::fprintf(stderr, "profile: render thread %.*s %.1f ms\n", static_cast<int>(w.size()), w.data(), ms);
        }
    }
    drawing.reset();
}

gpu::PresentMode choose_present_mode(std::span<const gpu::PresentMode> supported, bool vsync, bool novsync,
                                     bool handed_over) {
    const auto has = [&](gpu::PresentMode m) { return std::find(supported.begin(), supported.end(), m) != supported.end(); };
    if (vsync && (handed_over || !novsync)) return gpu::PresentMode::Fifo;
    if (has(gpu::PresentMode::Immediate)) return gpu::PresentMode::Immediate;
    if (has(gpu::PresentMode::Mailbox)) return gpu::PresentMode::Mailbox;
    return gpu::PresentMode::Fifo;
}

gpu::PresentMode present_mode_now(std::span<const gpu::PresentMode> supported, bool vsync) {
    return choose_present_mode(supported, vsync, switch_text::raw("HALVENDOR_NOVSYNC").has_value(), handed_over());
}

RenderLink& RenderLink::operator=(RenderLink&& other) noexcept {
    if (this != &other) {
        shutdown();
        kind_ = other.kind_;
        drawing_ = std::move(other.drawing_);
        messages_ = std::move(other.messages_);
        reports_ = std::move(other.reports_);
        scene_reply_ = std::move(other.scene_reply_);
        thread_ = std::move(other.thread_);
        in_flight_ = other.in_flight_;
        slices_sent_ = other.slices_sent_;
        other.kind_ = Kind::None;
    }
    return *this;
}

RenderLink::~RenderLink() {
    shutdown();
}

RenderLink RenderLink::make_inline(std::unique_ptr<Drawing> drawing) {
    RenderLink link;
    link.kind_ = Kind::Inline;
    link.drawing_ = std::move(drawing);
    return link;
}

RenderLink RenderLink::make_thread(std::unique_ptr<Drawing> drawing) {
    RenderLink link;
    link.messages_ = std::make_shared<Channel<RenderThreadMsg>>();
    link.reports_ = std::make_shared<Channel<FrameReport>>();
    try {
        link.thread_ = std::thread([messages = link.messages_, reports = link.reports_] {
            pthread_setname_np(pthread_self(), "render");
            try {
                render_thread::run(*messages, *reports);
            } catch (...) {
                // A failing step ends the thread; the closed channels tell the runner.
            }
        });
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "ks-render: no render thread (%s); drawing inline\n", e.what());
        return make_inline(std::move(drawing));
    }
    link.kind_ = Kind::Thread;
    Install install{std::move(drawing)};
    if (!link.messages_->send(std::move(install))) {
        // The thread closed its channel already: take the drawing state back and draw inline.
        link.thread_.join();
        link.kind_ = Kind::None;
        return make_inline(std::move(install.drawing));
    }
    return link;
}

std::optional<std::vector<std::uint8_t>> RenderLink::sync_scene_frame(SceneFrame frame) {
    if (kind_ == Kind::Inline) return drawing_->sync_scene_frame(std::move(frame));
    if (kind_ != Kind::Thread) return std::nullopt;
    SceneFrameMsg msg{{}, std::make_unique<SceneFrame>(std::move(frame))};
    auto answer = msg.reply.get_future();
    if (!messages_->send(std::move(msg))) return std::nullopt;
    return take(answer);
}

void RenderLink::draw_world_frame(FramePacket packet, bool wait, std::vector<FrameReport>& finished) {
    if (kind_ == Kind::Inline) {
        finished.push_back(drawing_->draw_world_frame(std::move(packet)));
        return;
    }
    if (kind_ != Kind::Thread) return;
    if (!messages_->send(FrameMsg{std::make_unique<FramePacket>(std::move(packet))})) return;
    ++in_flight_;
    if (!wait) return;
    while (in_flight_ > 0) {
        auto report = reports_->receive();
        if (!report) {
            in_flight_ = 0;
            break;
        }
        --in_flight_;
        finished.push_back(std::move(*report));
    }
}

void RenderLink::collect_reports(std::vector<FrameReport>& finished) {
    if (kind_ != Kind::Thread) return;
    while (auto report = reports_->try_receive()) {
        if (in_flight_ > 0) --in_flight_;
        finished.push_back(std::move(*report));
    }
    if (reports_->closed()) in_flight_ = 0;
}

std::optional<UiFrameReply> RenderLink::draw_ui_frame(UiFramePacket packet) {
    if (kind_ == Kind::Inline) return drawing_->draw_ui_frame(std::move(packet));
    if (kind_ != Kind::Thread) return std::nullopt;
    UiFrame msg{{}, std::make_unique<UiFramePacket>(std::move(packet))};
    auto answer = msg.reply.get_future();
    if (!messages_->send(std::move(msg))) return std::nullopt;
    return take(answer);
}

SceneAnswer RenderLink::poll_scene_reply(bool wait) {
    if (kind_ == Kind::Inline) return drawing_->poll_scene(upload_slice_ms(), wait);
    if (kind_ != Kind::Thread) return SceneReply{0};
    const auto send_slice = [&](bool w) {
        SceneSlice msg{{}, w};
        auto answer = msg.reply.get_future();
        if (!messages_->send(std::move(msg))) return false;
        ++slices_sent_;
        scene_reply_ = std::move(answer);
        return true;
    };
    if (!scene_reply_ && !send_slice(wait)) return std::string(kRenderThreadStopped);
    if (!wait && !ready(*scene_reply_)) return SceneReply{3};
    auto answer = take(*scene_reply_);
    scene_reply_.reset();
    if (!answer) return std::string(kRenderThreadStopped);
    if (!wait && keeps_polling(*answer) && !send_slice(false)) return std::string(kRenderThreadStopped);
    return *answer;
}

std::optional<std::string> RenderLink::start_scene(SceneRequest request) {
    if (kind_ == Kind::Inline) {
        if (auto started = drawing_->start_scene(std::move(request)); !started) return started.error().to_string();
    } else if (kind_ == Kind::Thread) {
        if (!messages_->send(SceneStart{std::move(request)})) return std::string(kRenderThreadStopped);
    }
    return std::nullopt;
}

std::pair<std::uint32_t, std::uint32_t> RenderLink::resize(std::uint32_t width, std::uint32_t height) {
    if (kind_ == Kind::Inline) return drawing_->resize(width, height);
    if (kind_ != Kind::Thread) return {width, height};
    Resize msg{{}, width, height};
    auto answer = msg.reply.get_future();
    if (!messages_->send(std::move(msg))) return {width, height};
    return take(answer).value_or(std::pair{width, height});
}

void RenderLink::set_vsync(bool vsync) {
    if (kind_ == Kind::Inline) drawing_->set_vsync(vsync);
    if (kind_ == Kind::Thread) messages_->send(Vsync{vsync});
}

void RenderLink::attach_effects(std::shared_ptr<const void> feed) {
    if (kind_ == Kind::Inline) drawing_->attach_effects(std::move(feed));
    if (kind_ != Kind::Thread) return;
    EffectsFeed msg{{}, std::move(feed)};
    auto answer = msg.reply.get_future();
    if (messages_->send(std::move(msg))) {
        try {
            answer.get();
        } catch (const std::future_error&) {
        }
    }
}

void RenderLink::shutdown() {
    if (kind_ == Kind::Thread) {
        messages_->send(Stop{});
        messages_->close();
        if (thread_.joinable()) thread_.join();
    }
    if (kind_ == Kind::Inline) drawing_.reset();
    kind_ = Kind::None;
}

}  // namespace ks::render::wind
