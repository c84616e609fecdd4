// The interface presenter. Layer textures are rgba8unorm-srgb with an rgba8unorm raw view: the
// plain draws sample the sRGB view and blend in linear light into an sRGB target (so one texel
// lands as one pixel of the same encoded value), while the menu composite loads the raw values
// and repeats the CPU compositor's integer arithmetic, so both agree to one step.
#include "ks/render/ui_window/presenter.hpp"

#include <algorithm>

#include "ks/render/pipelines/shaders.hpp"

namespace ks::render::ui_window {

namespace {

constexpr const char* kSrgbFunctions = R"(
float encode1(float c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }
float decode1(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
vec3 encode3(vec3 c) { return vec3(encode1(c.r), encode1(c.g), encode1(c.b)); }
vec3 decode3(vec3 c) { return vec3(decode1(c.r), decode1(c.g), decode1(c.b)); }
float keep_linear(float k) { return decode1(0.5 * k) / decode1(0.5); }
)";

gpu::ShaderModuleDescriptor ui_source() {
    const std::string head = "#version 450\n";
    const std::string vs = shaders::fullscreen_vertex();
    const std::string sampled = R"(
layout(set = 0, binding = 0) uniform texture2D t_frame;
layout(set = 0, binding = 1) uniform sampler s_point;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 colour;
layout(constant_id = 0) const float dim = 0.0;
)";
    const std::string fs_main = head + sampled + R"(
void main() { colour = textureLod(sampler2D(t_frame, s_point), v_uv, 0.0); }
)";
    const std::string fs_dim = head + sampled + kSrgbFunctions + R"(
void main() {
    vec4 p = textureLod(sampler2D(t_frame, s_point), v_uv, 0.0);
    float keep = 1.0 - dim;
    colour = vec4(decode3(encode3(p.rgb) * keep), 1.0 - keep_linear((1.0 - p.a) * keep));
}
)";
    const std::string fs_menu = head + R"(
#extension GL_EXT_samplerless_texture_functions : require
layout(set = 0, binding = 2) uniform texture2D t_hud_raw;
layout(set = 0, binding = 3) uniform texture2D t_menu_raw;
layout(location = 0) out vec4 colour;
layout(constant_id = 0) const float dim = 0.0;
)" + kSrgbFunctions + R"(
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    uvec4 h = uvec4(round(texelFetch(t_hud_raw, at, 0) * 255.0));
    uvec4 m = uvec4(round(texelFetch(t_menu_raw, at, 0) * 255.0));
    uint d = uint(round(dim * 255.0));
    uint inv = 255u - d;
    uvec4 veiled = uvec4((h.rgb * inv + 127u) / 255u, min((d * 255u + h.a * inv + 127u) / 255u, 255u));
    uvec4 c;
    if (m.a == 255u) c = m;
    else if (m.a == 0u) c = veiled;
    else c = min(m + (veiled * (255u - m.a) + 127u) / 255u, uvec4(255u));
    vec4 f = vec4(c) / 255.0;
    colour = vec4(decode3(f.rgb), 1.0 - keep_linear(1.0 - f.a));
}
)";
    return {"ks-render ui shader",
            {{"vs_full", gpu::ShaderStage::Vertex, vs},
             {"fs_main", gpu::ShaderStage::Fragment, fs_main},
             {"fs_dim", gpu::ShaderStage::Fragment, fs_dim},
             {"fs_menu", gpu::ShaderStage::Fragment, fs_menu}}};
}

constexpr gpu::BlendState kPremultiplied{
    {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add},
    {gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha, gpu::BlendOperation::Add}};

bool same_size(const std::optional<LayerTexture>& t, std::uint32_t w, std::uint32_t h) {
    return t && t->width == w && t->height == h;
}

}  // namespace

Result<std::unique_ptr<UiPresenter>> UiPresenter::create(const gpu::Device& device, const gpu::Queue& queue,
                                                         gpu::TextureFormat target) {
    std::unique_ptr<UiPresenter> p(new UiPresenter());
    p->device_ = device;
    p->queue_ = queue;
    p->target_ = target;
    p->module_ = device.create_shader_module(ui_source());
    if (!p->module_ || !p->module_.has_entry("fs_menu"))
        return Unexpected(KsError(ErrorKind::Internal, "the interface shader did not compile"));
    p->frame_layout_ = device.create_bind_group_layout(
        {"ks-render ui layout",
         {{0, gpu::stage::Fragment, gpu::TextureBinding{gpu::SampleType::Float}},
          {1, gpu::stage::Fragment, gpu::SamplerBinding::NonFiltering}}});
    p->menu_layout_ = device.create_bind_group_layout(
        {"ks-render ui menu layout",
         {{2, gpu::stage::Fragment, gpu::TextureBinding{gpu::SampleType::UnfilterableFloat}},
          {3, gpu::stage::Fragment, gpu::TextureBinding{gpu::SampleType::UnfilterableFloat}}}});
    p->layout_ = device.create_pipeline_layout({"ks-render ui pipeline layout", {p->frame_layout_}});
    p->menu_pipeline_layout_ = device.create_pipeline_layout({"ks-render ui menu pipeline layout", {p->menu_layout_}});
    gpu::SamplerDescriptor point;
    point.label = "ks-render ui sampler";
    p->sampler_ = device.create_sampler(point);
    p->replace_ = p->pipeline("fs_main", p->layout_, false, std::nullopt);
    p->premultiplied_ = p->pipeline("fs_main", p->layout_, true, std::nullopt);
    return p;
}

gpu::RenderPipeline UiPresenter::pipeline(const std::string& entry, const gpu::PipelineLayout& layout,
                                          bool premultiplied, std::optional<double> dim) {
    gpu::RenderPipelineDescriptor d;
    d.label = "ks-render ui pipeline";
    d.layout = layout;
    d.vertex_module = module_;
    d.vertex_entry = "vs_full";
    gpu::ColourTarget target{target_, std::nullopt, 0xF};
    target.blend = premultiplied ? kPremultiplied : gpu::kReplace;
    d.fragment = gpu::FragmentState{module_, entry, {target}};
    if (dim) d.constants.emplace_back("dim", *dim);
    return device_.create_render_pipeline(d);
}

LayerTexture UiPresenter::make_texture(std::uint32_t width, std::uint32_t height) {
    LayerTexture t;
    t.texture = device_.create_texture({"ks-render ui frame",
                                        {width, height, 1},
                                        1,
                                        1,
                                        gpu::TextureDimension::D2,
                                        gpu::TextureFormat::Rgba8UnormSrgb,
                                        gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
    t.srgb = t.texture.create_view();
    gpu::TextureViewDescriptor raw;
    raw.format = gpu::TextureFormat::Rgba8Unorm;
    t.raw = t.texture.create_view(raw);
    t.group = device_.create_bind_group({"ks-render ui frame", frame_layout_, {{0, t.srgb}, {1, sampler_}}});
    t.width = width;
    t.height = height;
    return t;
}

void UiPresenter::write_rect(const LayerTexture& texture, const LayerPicture& picture, const UiRect& rect) {
    const std::int64_t x0 = std::max<std::int64_t>(rect.x, 0), y0 = std::max<std::int64_t>(rect.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.width, picture.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.height, picture.height);
    const std::int64_t x1t = std::min<std::int64_t>(x1, texture.width), y1t = std::min<std::int64_t>(y1, texture.height);
    if (x1t <= x0 || y1t <= y0) return;
    const std::uint32_t row = picture.width * 4;
    const std::uint64_t start = static_cast<std::uint64_t>(y0) * row + static_cast<std::uint64_t>(x0) * 4;
    const std::uint32_t w = static_cast<std::uint32_t>(x1t - x0), h = static_cast<std::uint32_t>(y1t - y0);
    const std::uint64_t end = start + std::uint64_t{h - 1} * row + std::uint64_t{w} * 4;
    if (end > picture.bytes.size()) return;
    queue_.write_texture({texture.texture, 0, {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), 0}},
                         std::span(picture.bytes).subspan(start, end - start), {0, row, 0}, {w, h, 1});
    copied_texels += std::uint64_t{w} * h;
}

std::optional<LayerTexture> UiPresenter::upload_placed(std::optional<LayerTexture> cached, const PlacedLayer& layer,
                                                       std::vector<DirtyRect>& pending) {
    if (!layer.picture || !is_whole(*layer.picture)) return cached;
    const LayerPicture& pic = *layer.picture;
    if (!same_size(cached, pic.width, pic.height)) cached = make_texture(pic.width, pic.height);
    std::vector<DirtyRect> now = layer.dirty;
    if (now.empty()) now.push_back(to_dirty(layer.placement));
    if (pending.empty()) {
        write_rect(*cached, pic, layer.placement);
    } else {
        std::vector<DirtyRect> all = pending;
        all.insert(all.end(), now.begin(), now.end());
        for (const auto& r : merge_rects(all, 65)) write_rect(*cached, pic, to_rect(r));
    }
    pending = std::move(now);
    return cached;
}

Result<void> UiPresenter::draw_ui_layer(const std::optional<LoggedLayer>& hud, const std::optional<PlacedLayer>& marks,
                                        const std::optional<MenuLayer>& menu, const gpu::TextureView& target,
                                        std::uint32_t width, std::uint32_t height) {
    if (hud) {
        if (!hud->picture || !is_whole(*hud->picture))
            return Unexpected(KsError(ErrorKind::Schema, "the HUD layer is not a whole RGBA8 picture"));
        const LayerPicture& pic = *hud->picture;
        const bool fits = same_size(hud_, pic.width, pic.height);
        const auto rects = hud::changed_rects(*hud, fits ? std::optional(hud_generation_) : std::nullopt);
        if (!rects.empty()) {
            if (!fits) hud_ = make_texture(pic.width, pic.height);
            for (const auto& r : rects) write_rect(*hud_, pic, r);
            hud_generation_ = hud->generation;
        }
    }
    if (marks) {
        const bool unchanged = marks->shared && marks_ && marks->picture == marks_picture_;
        if (!unchanged) {
            marks_ = upload_placed(marks_, *marks, marks_pending_);
            marks_picture_ = marks->shared ? marks->picture : nullptr;
        }
    }
    if (menu && menu->picture && is_whole(*menu->picture)) {
        const LayerPicture& pic = *menu->picture;
        if (!same_size(menu_, pic.width, pic.height)) {
            menu_ = make_texture(pic.width, pic.height);
            write_rect(*menu_, pic, menu->rect);
        } else if (menu_generation_ == menu->generation) {
        } else if (menu_generation_ >= menu->base_generation && menu_generation_ <= menu->generation) {
            LoggedLayer logged{menu->dirty, menu->picture, menu->generation, menu->base_generation};
            auto rects = hud::changed_rects(logged, menu_generation_);
            if (!rects.empty()) {
                std::vector<DirtyRect> d;
                for (const auto& r : rects) d.push_back(to_dirty(r));
                write_rect(*menu_, pic, to_rect(merge_rects(d, 1).front()));
            }
        } else {
            write_rect(*menu_, pic, {0, 0, pic.width, pic.height});
        }
        menu_generation_ = menu->generation;
        if (menu->dim != 0 && (!dim_pipeline_ || dim_pipeline_->second != menu->dim)) {
            dim_pipeline_ = {pipeline("fs_dim", layout_, true, menu->dim / 255.0), menu->dim};
            ++dim_builds;
        }
    } else if (!menu) {
        menu_.reset();
    }
    gpu::BindGroup composite;
    const bool use_composite = hud && menu && hud_ && menu_ && menu->dim != 0 && same_size(hud_, width, height) &&
                               same_size(menu_, width, height);
    if (use_composite) {
        if (!menu_pipeline_ || menu_pipeline_->second != menu->dim) {
            menu_pipeline_ = {pipeline("fs_menu", menu_pipeline_layout_, true, menu->dim / 255.0), menu->dim};
            ++menu_builds;
        }
        composite = device_.create_bind_group({"ks-render ui menu composite", menu_layout_, {{2, hud_->raw}, {3, menu_->raw}}});
    }
    auto encoder = device_.create_command_encoder("ks-render ui layers encoder");
    {
        auto pass = encoder.begin_render_pass(
            {"ks-render ui layers pass", {{target, std::nullopt, gpu::LoadOp::Load, {}, gpu::StoreOp::Store}}, std::nullopt});
        pass.set_pipeline(premultiplied_);
        if (marks && same_size(marks_, width, height)) {
            pass.set_bind_group(0, marks_->group);
            pass.draw(3);
        }
        if (use_composite) {
            pass.set_pipeline(menu_pipeline_->first);
            pass.set_bind_group(0, composite);
            pass.draw(3);
            pass.set_pipeline(premultiplied_);
        } else {
            if (hud && hud_) {
                const bool veiled = menu && menu->dim != 0 && dim_pipeline_;
                pass.set_pipeline(veiled ? dim_pipeline_->first : premultiplied_);
                pass.set_bind_group(0, hud_->group);
                pass.draw(3);
                pass.set_pipeline(premultiplied_);
            }
            if (menu && same_size(menu_, width, height)) {
                pass.set_bind_group(0, menu_->group);
                pass.draw(3);
            }
        }
        pass.end();
    }
    queue_.submit({encoder.finish()});
    return {};
}

Result<void> UiPresenter::draw_top_layer(const PlacedLayer& top, const gpu::TextureView& target, std::uint32_t width,
                                         std::uint32_t height) {
    top_ = upload_placed(top_, top, top_pending_);
    if (!top_) return {};
    auto encoder = device_.create_command_encoder("ks-render ui top layer encoder");
    {
        auto pass = encoder.begin_render_pass(
            {"ks-render ui top layer pass", {{target, std::nullopt, gpu::LoadOp::Load, {}, gpu::StoreOp::Store}}, std::nullopt});
        pass.set_pipeline(premultiplied_);
        if (same_size(top_, width, height)) {
            pass.set_bind_group(0, top_->group);
            pass.draw(3);
        }
        pass.end();
    }
    queue_.submit({encoder.finish()});
    return {};
}

Result<void> UiPresenter::draw_screen_picture(const std::shared_ptr<const LayerPicture>& picture,
                                              const std::optional<ChangedArea>& area, const gpu::TextureView& target) {
    if (!picture) return Unexpected(KsError(ErrorKind::Internal, "the UI frame was not uploaded"));
    if (!screen_ || picture != screen_picture_) {
        screen_picture_.reset();
        if (auto ok = check_screen_picture(*picture); !ok) return ok;
        if (!same_size(screen_, picture->width, picture->height)) screen_ = make_texture(picture->width, picture->height);
        write_rect(*screen_, *picture, {0, 0, picture->width, picture->height});
        screen_picture_ = picture;
        area_written_ = false;
    }
    const bool same_area = area && area_rect_ == UiRect{area->x, area->y, area->width, area->height};
    if (area_written_ && screen_ && !same_area) {
        write_rect(*screen_, *picture, area_rect_);
        area_written_ = false;
    }
    if (area && screen_) {
        const LayerPicture patch{area->pixels, area->width, area->height};
        const bool inside = area->x >= 0 && area->y >= 0 &&
                            std::int64_t{area->x} + area->width <= picture->width &&
                            std::int64_t{area->y} + area->height <= picture->height;
        if (is_whole(patch) && inside) {
            queue_.write_texture({screen_->texture, 0, {static_cast<std::uint32_t>(area->x), static_cast<std::uint32_t>(area->y), 0}},
                                 patch.bytes, {0, area->width * 4, 0}, {area->width, area->height, 1});
            copied_texels += std::uint64_t{area->width} * area->height;
            area_written_ = true;
            area_rect_ = {area->x, area->y, area->width, area->height};
        }
    }
    auto encoder = device_.create_command_encoder("ks-render ui encoder");
    {
        auto pass = encoder.begin_render_pass(
            {"ks-render ui pass", {{target, std::nullopt, gpu::LoadOp::Clear, {0, 0, 0, 1}, gpu::StoreOp::Store}}, std::nullopt});
        pass.set_pipeline(replace_);
        pass.set_bind_group(0, screen_->group);
        pass.draw(3);
        pass.end();
    }
    queue_.submit({encoder.finish()});
    return {};
}

std::optional<std::uint64_t> UiPresenter::hud_generation() const {
    return hud_ ? std::optional(hud_generation_) : std::nullopt;
}
std::optional<std::uint64_t> UiPresenter::menu_generation() const {
    return menu_ ? std::optional(menu_generation_) : std::nullopt;
}

}  // namespace ks::render::ui_window
