// The scene's meshes, textures and materials on the GPU, and the small per-material and per-mesh
// tables the frame consults. Textures are uploaded slot by slot in scene order: a texture shared
// from the map before is taken as it is; a slot with pixels is uploaded whole (block levels kept
// when the device takes them, else RGBA8 with an alpha-weighted box-filtered mip chain); a slot
// whose pixels were released gets a zero placeholder, shared by slots of the same key and alpha
// facts, for the upload slices to fill. Every 256 MiB of texture bytes the queue is flushed and
// waited for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "ks/render/pipelines/shaders.hpp"
#include "ks/render/switches/switches.hpp"
#include "renderer_internal.hpp"
#include "switches/switch_text.hpp"

namespace ks::render::detail_renderer {

namespace {

const image::TextureImage* block_image(const TextureSlot& slot) {
    if (auto* b = std::get_if<BlockPixels>(&slot.pixels); b && *b && !(*b)->levels.empty()) return b->get();
    return nullptr;
}

std::uint32_t rgba_chain_length(std::uint32_t w, std::uint32_t h) {
    std::uint32_t n = 1;
    while (w > 1 && h > 1 && w % 2 == 0 && h % 2 == 0) {
        w /= 2;
        h /= 2;
        ++n;
    }
    return n;
}

// The next level of an RGBA8 picture: 2 x 2 boxes, colour weighted by alpha.
std::vector<std::uint8_t> half_level(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t hw = w / 2, hh = h / 2;
    std::vector<std::uint8_t> out(std::size_t{hw} * hh * 4);
    for (std::uint32_t y = 0; y < hh; ++y)
        for (std::uint32_t x = 0; x < hw; ++x) {
            std::uint32_t sum[4] = {0, 0, 0, 0}, weighted[3] = {0, 0, 0};
            for (std::uint32_t dy = 0; dy < 2; ++dy)
                for (std::uint32_t dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = &src[((std::size_t{2 * y + dy} * w) + 2 * x + dx) * 4];
                    for (int c = 0; c < 4; ++c) sum[c] += p[c];
                    for (int c = 0; c < 3; ++c) weighted[c] += p[c] * p[3];
                }
            std::uint8_t* q = &out[(std::size_t{y} * hw + x) * 4];
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<std::uint8_t>(sum[3] ? (weighted[c] + sum[3] / 2) / sum[3]
                                                        : (sum[c] + 2) / 4);
            q[3] = static_cast<std::uint8_t>((sum[3] + 2) / 4);
        }
    return out;
}

gpu::TextureFormat block_format(image::PixelKind kind) {
    using image::PixelKind;
    switch (kind) {
        case PixelKind::Dxt1:
            return gpu::TextureFormat::Bc1RgbaUnormSrgb;
        case PixelKind::Dxt3:
            return gpu::TextureFormat::Bc2RgbaUnormSrgb;
        case PixelKind::Dxt5:
            return gpu::TextureFormat::Bc3RgbaUnormSrgb;
        case PixelKind::Bc4:
            return gpu::TextureFormat::Bc4RUnorm;
        case PixelKind::Bc5:
            return gpu::TextureFormat::Bc5RgUnorm;
        case PixelKind::Bc7:
            return gpu::TextureFormat::Bc7RgbaUnormSrgb;
        default:
            return gpu::TextureFormat::Rgba8UnormSrgb;
    }
}

// A block slot whose recorded alpha facts make it opaque.
bool block_slot_opaque(const TextureSlot& slot) {
    const auto* img = block_image(slot);
    return img && !img->has_transparent && !img->has_partial;
}

}  // namespace

TextureRecord texture_record(const gpu::Device& device, const gpu::TextureDescriptor& d) {
    TextureRecord r;
    r.texture = device.create_texture(d);
    r.view = r.texture.create_view();
    const auto twin = gpu::linear_twin(d.format);
    if (twin != d.format) {
        gpu::TextureViewDescriptor v;
        v.format = twin;
        r.linear_view = r.texture.create_view(v);
    } else {
        r.linear_view = r.view;
    }
    r.bytes = gpu::texture_byte_size(d);
    return r;
}

TextureRecord solid_texture(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                            gpu::TextureFormat format, std::initializer_list<std::uint8_t> texel) {
    TextureRecord r =
        texture_record(device, {label,
                                {1, 1, 1},
                                1,
                                1,
                                gpu::TextureDimension::D2,
                                format,
                                gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
    const std::vector<std::uint8_t> bytes(texel);
    queue.write_texture({r.texture, 0, {0, 0, 0}}, bytes, {0, static_cast<std::uint32_t>(bytes.size()), 0},
                        {1, 1, 1});
    return r;
}

TextureRecord table_texture(const gpu::Device& device, const gpu::Queue& queue, const std::string& label,
                            std::uint32_t side, gpu::TextureFormat format, std::uint32_t texel_bytes,
                            const std::vector<std::uint8_t>& bytes) {
    TextureRecord r =
        texture_record(device, {label,
                                {side, side, 1},
                                1,
                                1,
                                gpu::TextureDimension::D2,
                                format,
                                gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
    queue.write_texture({r.texture, 0, {0, 0, 0}}, bytes, {0, side * texel_bytes, 0}, {side, side, 1});
    return r;
}

SkyResources make_sky(const gpu::Device& device, const gpu::Queue& queue) {
    SkyResources sky;
    sky.layout = device.create_bind_group_layout(
        {"ks-render sky layout",
         {{0, gpu::stage::Vertex | gpu::stage::Fragment, gpu::UniformBinding{true, 48}}}});
    // Views of the main and mirrored sky (offsets 0 and 1792) and the six cube faces.
    sky.view_uniform = device.create_buffer(
        {"ks-render sky views", 2048, gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
    sky.cube = texture_record(device, {"ks-render sky cube",
                                       {1, 1, 6},
                                       1,
                                       1,
                                       gpu::TextureDimension::D2,
                                       gpu::TextureFormat::Rgba8UnormSrgb,
                                       gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst |
                                           gpu::texture_usage::RenderAttachment});
    gpu::TextureViewDescriptor cube;
    cube.label = "ks-render sky cube";
    cube.dimension = gpu::ViewDimension::Cube;
    sky.cube_view = sky.cube.texture.create_view(cube);
    gpu::SamplerDescriptor s;
    s.label = "ks-render sky cube sampler";
    s.mag = s.min = gpu::FilterMode::Linear;
    sky.cube_sampler = device.create_sampler(s);
    sky.group = device.create_bind_group(
        {"ks-render sky", sky.layout, {{0, gpu::BufferBinding{sky.view_uniform, 0, 48}}}});
    (void)queue;
    return sky;
}

void make_timestamps(Timestamps& t, const gpu::Device& device) {
    if (!device.features().timestamp_query) {
        t.mode = 2;
        return;
    }
    t.queries = device.create_timestamp_query_set("ks-render timestamps", 32);
    t.resolve = device.create_buffer(
        {"ks-render timestamp resolve", 256, gpu::buffer_usage::QueryResolve | gpu::buffer_usage::CopySrc});
    t.read = device.create_buffer(
        {"ks-render timestamp read", 256, gpu::buffer_usage::MapRead | gpu::buffer_usage::CopyDst});
    t.period = device.timestamp_period();
    t.mode = device.features().timestamp_inside_passes ? 1 : 0;
}

std::pair<gpu::TextureFormat, std::uint32_t> slot_format(const TextureSlot& slot, bool bc_supported) {
    if (const auto* img = block_image(slot)) {
        const auto f = block_format(img->format.kind);
        if (img->format.is_block() && bc_supported && f != gpu::TextureFormat::Rgba8UnormSrgb &&
            slot.width % 4 == 0 && slot.height % 4 == 0) {
            std::uint32_t levels = 0;
            for (const auto& l : img->levels) {
                if (l.width < 4 || l.height < 4) break;
                ++levels;
            }
            return {f, std::max(levels, 1u)};
        }
    }
    return {gpu::TextureFormat::Rgba8UnormSrgb,
            rgba_chain_length(std::max(slot.width, 1u), std::max(slot.height, 1u))};
}

Result<std::vector<PreparedLevel>> prepare_slot_levels(const TextureSlot& slot, gpu::TextureFormat format,
                                                       std::uint32_t mips, std::uint32_t tw,
                                                       std::uint32_t th) {
    std::vector<PreparedLevel> out;
    if (gpu::is_block_compressed(format)) {
        const auto* img = block_image(slot);
        if (!img)
            return Unexpected(
                KsError(ErrorKind::Schema, fmt::format("texture '{}': no block data", slot.name)));
        for (std::uint32_t i = 0; i < mips && i < img->levels.size(); ++i) {
            const auto& l = img->levels[i];
            if (i > 0 && (l.width < 4 || l.height < 4)) break;
            const std::uint64_t row = std::uint64_t{(l.width + 3) / 4} * gpu::block_bytes(format);
            const std::uint64_t need = row * ((l.height + 3) / 4);
            if (row > UINT32_MAX || l.data.size() < need)
                return Unexpected(
                    KsError(ErrorKind::Schema,
                            fmt::format("texture '{}': level {} row size overflows", slot.name, i)));
            PreparedLevel level;
            level.width = l.width;
            level.height = l.height;
            level.row_bytes = static_cast<std::uint32_t>(row);
            level.borrowed = &l.data;
            out.push_back(std::move(level));
        }
        return out;
    }
    auto rgba = slot.decode_rgba();
    if (!rgba) return Unexpected(rgba.error());
    if (!*rgba || (*rgba)->size() < std::size_t{slot.width} * slot.height * 4)
        return Unexpected(
            KsError(ErrorKind::Schema, fmt::format("texture '{}': the pixels are short", slot.name)));
    std::vector<std::uint8_t> level(**rgba);
    std::uint32_t w = slot.width, h = slot.height;
    // The texture may be larger than the slot (a ground array's slices): nearest resampling.
    if (tw != w || th != h) {
        std::vector<std::uint8_t> scaled(std::size_t{tw} * th * 4);
        for (std::uint32_t y = 0; y < th; ++y)
            for (std::uint32_t x = 0; x < tw; ++x)
                std::memcpy(&scaled[(std::size_t{y} * tw + x) * 4],
                            &level[(std::size_t{y * h / th} * w + x * w / tw) * 4], 4);
        level = std::move(scaled);
        w = tw;
        h = th;
    }
    for (std::uint32_t i = 0; i < mips; ++i) {
        PreparedLevel p;
        p.width = w;
        p.height = h;
        p.row_bytes = w * 4;
        if (i + 1 < mips) {
            std::vector<std::uint8_t> next = half_level(level, w, h);
            p.owned = std::move(level);
            level = std::move(next);
            w /= 2;
            h /= 2;
        } else {
            p.owned = std::move(level);
        }
        out.push_back(std::move(p));
    }
    return out;
}

void write_levels(const gpu::Queue& queue, const gpu::Texture& texture, std::uint32_t layer,
                  const std::vector<PreparedLevel>& levels) {
    for (std::uint32_t i = 0; i < levels.size(); ++i) {
        const auto& l = levels[i];
        queue.write_texture({texture, i, {0, 0, layer}}, l.bytes(), {0, l.row_bytes, 0},
                            {l.width, l.height, 1});
    }
}

Result<void> write_slot_pixels(const gpu::Queue& queue, const gpu::Texture& texture, std::uint32_t layer,
                               const TextureSlot& slot) {
    auto levels = prepare_slot_levels(slot, texture.format(), texture.mip_level_count(), texture.size().width,
                                      texture.size().height);
    if (!levels) return Unexpected(levels.error());
    write_levels(queue, texture, layer, *levels);
    return {};
}

void material_tables(Renderer& r, const Scene& scene) {
    const bool cull_is_off = cull_off();
    for (const auto& m : scene.materials) {
        const std::uint8_t blend = std::min<std::uint8_t>(m.blend, 9);
        r.pipeline_choice.push_back({blend, static_cast<std::uint8_t>(m.flags_bit0 ? 1 : 0)});
        r.opaque.push_back(blend == 0 ? 1 : 0);
        r.single_sided.push_back(m.flags_bit2 && !cull_is_off ? 1 : 0);
        r.smooth_cutout.push_back(m.black_sheet != 0 ? 1 : 0);
        r.water_class.push_back(m.look.kind == 4 ? 1 : 0);
        r.decal.push_back(m.decal != 0 ? 1 : 0);
    }
    for (const auto& mesh : scene.models) {
        float lo = 0, hi = 0;
        bool any = false;
        for (const auto& v : mesh->vertices) {
            lo = any ? std::min(lo, v.position[1]) : v.position[1];
            hi = any ? std::max(hi, v.position[1]) : v.position[1];
            any = true;
        }
        r.half_heights.push_back(any ? (hi - lo) / 2 : 0.0f);
        // All unlit: every part names a material of the list whose unlit flag is set (a mesh
        // without parts counts as all unlit).
        const bool all_unlit = std::all_of(mesh->ranges.begin(), mesh->ranges.end(), [&](const DrawRange& d) {
            return d.material < scene.materials.size() && scene.materials[d.material].unlit != 0;
        });
        r.all_unlit.push_back(all_unlit ? 1 : 0);
    }
    mesh_tables(scene, r.mesh_bounds, r.mesh_casts, r.mesh_sway);
}

void upload_meshes(Renderer& r, const gpu::Device& device, const gpu::Queue& queue, const Scene& scene) {
    for (const auto& mesh : scene.models) {
        MeshRange range;
        range.vertex_count = static_cast<std::uint32_t>(mesh->vertices.size());
        range.index_count = static_cast<std::uint32_t>(mesh->indices.size());
        range.vertices = device.create_buffer(
            {"ks-render mesh vertices", 32ull * mesh->vertices.size(),
             gpu::buffer_usage::Vertex | gpu::buffer_usage::Storage | gpu::buffer_usage::CopyDst});
        range.indices = device.create_buffer({"ks-render mesh indices", 4ull * mesh->indices.size(),
                                              gpu::buffer_usage::Index | gpu::buffer_usage::CopyDst});
        queue.write_buffer(range.vertices, 0,
                           {reinterpret_cast<const std::uint8_t*>(mesh->vertices.data()),
                            mesh->vertices.size() * sizeof(ObjectVertex)});
        queue.write_buffer(
            range.indices, 0,
            {reinterpret_cast<const std::uint8_t*>(mesh->indices.data()), mesh->indices.size() * 4});
        r.mesh_ranges.push_back(std::move(range));
        r.mesh_keys.push_back({mesh->name, mesh->vertices.size(), mesh->indices.size()});
    }
}

void upload_textures(Renderer& r, const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                     const std::vector<TextureRecord>& shared, std::uint64_t& counter) {
    const bool bc = device.features().texture_compression_bc;
    const bool mip_debug = switch_text::raw("HALVENDOR_MIP_DEBUG").has_value();
    // A texture of the previous renderer this slot can reuse as it is.
    auto find_shared = [&](const TextureSlot& slot) {
        // Plain names, not a structured binding: clang 14 (the fuzz build) cannot capture those.
        const auto chosen = slot_format(slot, bc);
        const gpu::TextureFormat format = chosen.first;
        const std::uint32_t mips = chosen.second;
        const std::string label = "texture '" + slot.name + "'";
        const std::uint32_t w = std::max(slot.width, 1u), h = std::max(slot.height, 1u);
        // Bindings captured by copy: clang 14 cannot capture structured bindings by reference.
        return std::find_if(shared.begin(), shared.end(),
                            [&, format = format, mips = mips](const TextureRecord& t) {
                                return t.texture && t.texture.label() == label &&
                                       t.texture.format() == format && t.texture.size().width == w &&
                                       t.texture.size().height == h && t.texture.mip_level_count() == mips;
                            });
    };
    // The CPU work (decoding, mip chains) of the slots that hold pixels and reuse nothing, on up
    // to 8 workers; the uploads below stay on this thread.
    std::vector<Result<std::vector<PreparedLevel>>> prepared(scene.textures.size(),
                                                             std::vector<PreparedLevel>{});
    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < scene.textures.size(); ++i)
        if (scene.textures[i].has_pixels() && find_shared(scene.textures[i]) == shared.end())
            work.push_back(i);
    auto prepare = [&](std::size_t i) {
        const auto& slot = scene.textures[i];
        const auto [format, mips] = slot_format(slot, bc);
        prepared[i] =
            prepare_slot_levels(slot, format, mips, std::max(slot.width, 1u), std::max(slot.height, 1u));
    };
    const unsigned hw = std::max(std::thread::hardware_concurrency(), 1u);
    const std::size_t workers = std::min<std::size_t>({hw, work.size(), 8});
    if (workers >= 2) {
        const std::size_t chunk = (work.size() + workers - 1) / workers;
        std::vector<std::exception_ptr> errors(workers);
        {
            std::vector<std::jthread> threads;
            for (std::size_t w = 0; w < workers; ++w)
                threads.emplace_back([&, w] {
                    try {
                        for (std::size_t k = w * chunk; k < std::min(work.size(), (w + 1) * chunk); ++k)
                            prepare(work[k]);
                    } catch (...) {
                        errors[w] = std::current_exception();
                    }
                });
        }
        for (auto& e : errors)
            if (e) std::rethrow_exception(e);
    } else {
        for (std::size_t i : work) prepare(i);
    }
    for (std::size_t i = 0; i < scene.textures.size(); ++i) {
        const TextureSlot& slot = scene.textures[i];
        const TextureKey key{slot.name, slot.width, slot.height};
        r.texture_keys.push_back(key);
        const auto chosen = slot_format(slot, bc);
        const gpu::TextureFormat format = chosen.first;
        const std::uint32_t mips = chosen.second;
        const std::string label = "texture '" + slot.name + "'";
        const std::uint32_t w = std::max(slot.width, 1u), h = std::max(slot.height, 1u);
        TextureRecord record;
        bool made = false;
        auto found = find_shared(slot);
        const char* source = "streamed";
        if (found != shared.end()) {
            record = *found;
            r.skip_keys.push_back(key);
        } else if (slot.has_pixels()) {
            source = block_image(slot) ? "blocks" : "decoded";
            record =
                texture_record(device, {label,
                                        {w, h, 1},
                                        mips,
                                        1,
                                        gpu::TextureDimension::D2,
                                        format,
                                        gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
            if (prepared[i])
                write_levels(queue, record.texture, 0, *prepared[i]);
            else
                std::fprintf(stderr, "render: %s ; the texture stays a placeholder\n",
                             prepared[i].error().to_string().c_str());
            prepared[i] = std::vector<PreparedLevel>{};
            made = true;
        } else {
            auto& placeholders = r.texture_index[{key, format}];
            auto same = std::find_if(placeholders.begin(), placeholders.end(),
                                     [&](const auto& p) { return p.first == slot.facts; });
            if (same != placeholders.end()) {
                record = r.slot_textures[same->second];
                r.skip_indices.push_back(i);
            } else {
                record = texture_record(device,
                                        {label,
                                         {w, h, 1},
                                         mips,
                                         1,
                                         gpu::TextureDimension::D2,
                                         format,
                                         gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
                placeholders.emplace_back(slot.facts, i);
                made = true;
            }
        }
        if (made && gpu::pace_uploads(counter, device, queue, record.bytes)) ++r.upload_flushes;
        if (mip_debug) {
            std::string from = source;
            if (const auto* img = block_image(slot); img && found == shared.end())
                from = "blocks " + img->format.label();
            std::fprintf(stderr, "mip: %s %s %ux%u levels %u (%s)\n", slot.name.c_str(),
                         std::string(gpu::format_name(format)).c_str(), slot.width, slot.height, mips,
                         from.c_str());
        }
        r.slot_textures.push_back(record);
        r.scene_textures.push_back(record.view);
        r.normal_textures.push_back(record.linear_view);
    }
}

void build_materials(Renderer& r, const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                     const TextureRecord& white, const TextureRecord& flat_normal) {
    const std::size_t slots = scene.textures.size();
    static constexpr float kFogMode[10] = {0, 1, 0, 1, 1, 0, 0, 1, 3, 2};
    for (std::size_t mi = 0; mi < scene.materials.size(); ++mi) {
        const Material& m = scene.materials[mi];
        const bool has_diffuse = m.texture && *m.texture < slots;
        const gpu::TextureView diffuse = has_diffuse ? r.scene_textures[*m.texture] : white.view;
        const gpu::TextureView specular = m.specular && m.specular->map && *m.specular->map < slots
                                              ? r.scene_textures[*m.specular->map]
                                              : white.view;
        const bool has_normal = m.normal_map && *m.normal_map < slots;
        const gpu::TextureView normal =
            has_normal ? r.normal_textures[*m.normal_map] : flat_normal.linear_view;
        // The texture cut-out byte: an opaque, non-water material over a texture not known opaque.
        std::uint8_t cutout = 0;
        if (r.opaque[mi] && m.look.kind != 4 && has_diffuse) {
            const TextureSlot& s = scene.textures[*m.texture];
            const bool slot_opaque = s.facts.opaque == 1 || (s.facts.opaque == 2 && block_slot_opaque(s));
            cutout = slot_opaque ? 0 : 1;
        }
        r.texture_cutout.push_back(cutout);

        MaterialBlock b;
        b.color = m.color;
        b.uv_scale[0] = m.uv_scale[0];
        b.uv_scale[1] = m.uv_scale[1];
        const bool bc7 = has_diffuse &&
                         r.slot_textures[*m.texture].texture.format() == gpu::TextureFormat::Bc7RgbaUnormSrgb;
        b.alpha_cut = m.blend >= 3 ? -1.0f : (bc7 ? 4.5f : 0.5f) / 255.0f;
        b.fog_mode = kFogMode[std::min<std::uint8_t>(m.blend, 9)];
        const std::uint8_t look = m.look.kind;
        if (look == 0 || look == 1 || look == 2 || look == 5) {
            b.shading[0] = r.metal_enabled ? std::clamp(m.look.strength, 0.0f, 1.0f) : 0.0f;
            b.shading[2] = std::clamp(m.look.roughness, 0.0f, 1.0f);
            b.shading[3] = look == 2 ? 2.0f : (look == 0 ? 0.0f : 1.0f);
        } else if (look == 3) {
            b.shading[2] = 1.0f;
        } else {
            b.shading[0] = m.phase[0];
            b.shading[2] = m.phase[1];
        }
        b.sway = {0, m.glow[0], m.glow[1], m.glow[2]};
        if (m.specular && m.specular->strength > 0 && std::isfinite(m.specular->exponent) &&
            m.specular->exponent > 0)
            b.specular = {m.specular->map ? 1.0f : 0.0f, m.specular->exponent, m.specular->strength, 0};
        b.normal[0] = m.normal_map ? std::clamp(m.normal_strength, 0.0f, 2.0f) : 0.0f;
        gpu::Buffer uniform = device.create_buffer({"ks-render material colour", sizeof(MaterialBlock),
                                                    gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst});
        queue.write_buffer(uniform, 0, {reinterpret_cast<const std::uint8_t*>(&b), sizeof b});
        r.material_bind_groups.push_back(device.create_bind_group({"ks-render material",
                                                                   r.material_layout,
                                                                   {{0, diffuse},
                                                                    {1, r.world_sampler},
                                                                    {2, gpu::BufferBinding{uniform, 0, 0}},
                                                                    {3, specular},
                                                                    {4, normal},
                                                                    {5, r.ao_result.view},
                                                                    {6, r.ao_sampler}}}));
        r.material_uniforms.push_back(uniform);
        r.material_views.push_back({diffuse, specular, normal});
    }
    // The water materials: their own group over the same uniform.
    for (std::size_t mi = 0; mi < scene.materials.size(); ++mi) {
        const Material& m = scene.materials[mi];
        if (m.look.kind != 4) {
            r.water_material_index.push_back(std::nullopt);
            continue;
        }
        const bool has_diffuse = m.texture && *m.texture < slots;
        r.water_material_index.push_back(r.water_materials.size());
        r.water_materials.push_back(
            device.create_bind_group({"ks-render water material",
                                      r.water_material_layout,
                                      {{0, has_diffuse ? r.scene_textures[*m.texture] : white.view},
                                       {1, r.world_sampler},
                                       {2, gpu::BufferBinding{r.material_uniforms[mi], 0, 0}}}}));
    }
}

}  // namespace ks::render::detail_renderer
