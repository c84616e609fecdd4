// The terrain surface: the per-cell tables as textures, the three ground arrays (made empty,
// filled later layer by layer from fill jobs), the bind group and the chunks index buffer; and
// the ground fill itself, bounded by bytes and time, flushing every 256 MiB.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "renderer_internal.hpp"

namespace ks::render {

TextureSlot flat_normal_placeholder(const std::string& name) {
    auto img = std::make_shared<image::TextureImage>();
    img->format = image::PixelFormat::of(image::PixelKind::Bc5);
    img->width = img->height = 4;
    // Two BC4 halves whose endpoints are both 128: every texel reads (128, 128).
    img->levels.push_back({ks::ByteBuf{128, 128, 0, 0, 0, 0, 0, 0, 128, 128, 0, 0, 0, 0, 0, 0}, 4, 4});
    img->has_opaque = true;
    TextureSlot slot;
    slot.name = name;
    slot.width = slot.height = 4;
    slot.pixels = BlockPixels(img);
    return slot;
}

namespace detail_renderer {

namespace {

// A ground array: one slice a layer, slices the side of the largest layer (at least 4), RGBA8.
GroundArray ground_array(const gpu::Device& device, const std::string& name,
                         const std::vector<TextureSlot>& layers, bool normals) {
    std::uint32_t side = 4;
    for (const auto& l : layers) side = std::max({side, l.width, l.height});
    GroundArray a;
    a.slices = static_cast<std::uint32_t>(std::max<std::size_t>(layers.size(), 1));
    a.side = side;
    const auto format = normals ? gpu::TextureFormat::Rgba8Unorm : gpu::TextureFormat::Rgba8UnormSrgb;
    a.record = texture_record(device, {"ks-render ground " + name,
                                       {side, side, a.slices},
                                       1,
                                       1,
                                       gpu::TextureDimension::D2,
                                       format,
                                       gpu::texture_usage::TextureBinding | gpu::texture_usage::CopyDst});
    gpu::TextureViewDescriptor v;
    v.dimension = gpu::ViewDimension::D2Array;
    a.record.view = a.record.texture.create_view(v);
    if (format == gpu::TextureFormat::Rgba8UnormSrgb) v.format = gpu::TextureFormat::Rgba8Unorm;
    a.record.linear_view = a.record.texture.create_view(v);
    std::fprintf(stderr,
                 "render: the ground array (%s): %zu layers in %u slices of %ux%u, 1 mips, %s, %.1f MiB\n",
                 name.c_str(), layers.size(), a.slices, side, side,
                 std::string(gpu::format_name(format)).c_str(), a.record.bytes / 1048576.0);
    return a;
}

std::vector<std::uint32_t> identity_map(std::size_t n) {
    std::vector<std::uint32_t> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint32_t>(i);
    return m;
}

std::uint64_t slot_bytes(const TextureSlot& slot) {
    if (auto* b = std::get_if<BlockPixels>(&slot.pixels); b && *b)
        return (*b)->levels.empty() ? 0 : (*b)->levels.front().data.size();
    if (auto* p = std::get_if<RgbaPixels>(&slot.pixels); p && *p) return (*p)->size();
    return 0;
}

}  // namespace

Result<void> build_terrain(Renderer& r, const gpu::Device& device, const gpu::Queue& queue,
                           const Scene& scene) {
    if (!scene.terrain) return {};
    const TerrainGrid& t = *scene.terrain;
    const std::uint32_t n = t.side;
    r.terrain_summary = TerrainSummary{n, t.mesh.value_or(0), t.ground_base.size()};
    if (n == 0 || t.ground_base.empty()) return {};
    const std::size_t cells = std::size_t{n} * n;
    if (t.cell_layers.size() != cells || t.cell_weights.size() != cells)
        return Unexpected(
            KsError(ErrorKind::Schema, "the terrain surface's cell tables do not cover the map"));

    TerrainGpu g;
    g.side = static_cast<float>(n);
    // Base array and its job.
    GroundArray base = ground_array(device, "base", t.ground_base, false);
    r.ground_fill_jobs.push_back({identity_map(t.ground_base.size()), 0, 0, t.ground_base.size(), 0, 0});
    // Second stage: its own array only when it has as many layers as the base and differs.
    const bool own_second =
        t.ground_second.size() == t.ground_base.size() &&
        !std::equal(t.ground_second.begin(), t.ground_second.end(), t.ground_base.begin(),
                    [](const TextureSlot& a, const TextureSlot& b) { return a.name == b.name; });
    GroundArray second = base;
    if (own_second) {
        second = ground_array(device, "second", t.ground_second, false);
        r.ground_fill_jobs.push_back(
            {identity_map(t.ground_second.size()), 1, 0, t.ground_second.size(), 1, 0});
    }
    g.second_shares_base = !own_second;
    const std::size_t second_layers = own_second ? t.ground_second.size() : t.ground_base.size();
    // Normal stage: the normal list, or flat-normal placeholders for every second-stage layer.
    std::vector<TextureSlot> normals = t.ground_normal;
    if (normals.empty())
        for (std::size_t i = 0; i < second_layers; ++i)
            normals.push_back(flat_normal_placeholder("neutral " + std::to_string(i)));
    GroundArray normal = ground_array(device, "normal", normals, true);
    if (normal.slices < second_layers)
        return Unexpected(KsError(ErrorKind::Schema,
                                  "the ground's normal bundle does not cover the second stage's layers"));
    r.ground_fill_jobs.push_back(
        {identity_map(second_layers), 3, 0, std::max(normals.size(), second_layers), 0, 1});

    // The cell tables, light map, contact map, overlays and ground table.
    std::vector<std::uint8_t> layers, weights;
    for (const auto& c : t.cell_layers) layers.insert(layers.end(), c.begin(), c.end());
    for (const auto& c : t.cell_weights) weights.insert(weights.end(), c.begin(), c.end());
    g.cell_layers = table_texture(device, queue, "ks-render terrain cell layers", n,
                                  gpu::TextureFormat::Rgba8Uint, 4, layers);
    g.cell_weights = table_texture(device, queue, "ks-render terrain cell weights", n,
                                   gpu::TextureFormat::Rgba8Unorm, 4, weights);
    g.has_light_map = t.light_map && t.light_map->side == n && t.light_map->first.size() == cells &&
                      t.light_map->second.size() == cells;
    if (g.has_light_map) {
        std::vector<std::uint8_t> planes(cells * 2);
        for (std::size_t i = 0; i < cells; ++i) {
            planes[2 * i] = t.light_map->first[i];
            planes[2 * i + 1] = t.light_map->second[i];
        }
        g.light_map = table_texture(device, queue, "ks-render terrain light map", n,
                                    gpu::TextureFormat::Rg8Unorm, 2, planes);
    } else {
        g.light_map = table_texture(device, queue, "ks-render terrain light map", 1,
                                    gpu::TextureFormat::Rg8Unorm, 2, {255, 255});
    }
    const bool contact_ok = t.contact.size() == 16 * cells;
    g.contact = table_texture(device, queue, "ks-render terrain contact", 4 * n, gpu::TextureFormat::R8Unorm,
                              1, contact_ok ? t.contact : std::vector<std::uint8_t>(16 * cells, 0));
    g.overlay_index = table_texture(device, queue, "ks-render terrain overlay index", 1,
                                    gpu::TextureFormat::Rgba8Uint, 4, {0, 0, 0, 0});
    g.overlay_records = table_texture(device, queue, "ks-render terrain overlay records", 1,
                                      gpu::TextureFormat::Rgba8Uint, 4, {0, 0, 0, 0});
    g.ground_table = table_texture(device, queue, "ks-render ground table", 1, gpu::TextureFormat::Rgba8Uint,
                                   4, {0, 0, 0, 0});
    gpu::SamplerDescriptor lm;
    lm.label = "ks-render light map sampler";
    lm.mag = lm.min = gpu::FilterMode::Linear;
    g.light_map_sampler = device.create_sampler(lm);
    g.ground = {base, second, GroundArray{g.light_map, 1, 1}, normal};

    // The bind group.
    r.terrain_bind_group = device.create_bind_group({"ks-render terrain",
                                                     r.terrain_layout,
                                                     {{0, base.record.view},
                                                      {1, r.world_sampler},
                                                      {2, g.cell_layers.view},
                                                      {3, g.cell_weights.view},
                                                      {4, g.light_map.view},
                                                      {5, g.light_map_sampler},
                                                      {6, second.record.view},
                                                      {7, g.contact.view},
                                                      {8, g.overlay_index.view},
                                                      {9, g.overlay_records.view},
                                                      {10, g.ground_table.view},
                                                      {11, normal.record.view}}});

    // The chunks: the terrain mesh's indices (one tile, in mesh order).
    std::vector<std::uint32_t> indices;
    if (t.mesh && *t.mesh < scene.models.size()) {
        const SceneMesh& mesh = *scene.models[*t.mesh];
        indices = mesh.indices;
        // The tiles: each part of the terrain mesh, with the box of the vertices it draws.
        for (const DrawRange& part : mesh.ranges) {
            TerrainTile tile{part.first_index, part.index_count, {}, {}};
            bool any = false;
            const std::uint64_t end = std::min<std::uint64_t>(
                std::uint64_t{part.first_index} + part.index_count, mesh.indices.size());
            for (std::uint64_t k = part.first_index; k < end; ++k) {
                const std::uint32_t v = mesh.indices[k];
                if (v >= mesh.vertices.size()) continue;
                const Vec3 p = mesh.vertices[v].position;
                for (int a = 0; a < 3; ++a) {
                    tile.lo[a] = any ? std::min(tile.lo[a], p[a]) : p[a];
                    tile.hi[a] = any ? std::max(tile.hi[a], p[a]) : p[a];
                }
                any = true;
            }
            if (any) r.terrain_tiles.push_back(tile);
        }
    }
    g.chunk_indices = static_cast<std::uint32_t>(indices.size());
    g.chunks =
        device.create_buffer({"ks-render terrain chunks", 4ull * std::max<std::size_t>(indices.size(), 1),
                              gpu::buffer_usage::Index | gpu::buffer_usage::CopyDst});
    if (!indices.empty())
        queue.write_buffer(g.chunks, 0,
                           {reinterpret_cast<const std::uint8_t*>(indices.data()), indices.size() * 4});
    r.terrain = std::move(g);
    return {};
}

}  // namespace detail_renderer

bool Renderer::fill_ground_layers(const gpu::Device& device, const gpu::Queue& queue, const Scene& scene,
                                  std::uint64_t byte_budget, double time_budget_ms) {
    if (ground_fill_jobs.empty()) return true;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t written_bytes = 0, layers_written = 0, flush_counter = 0;
    auto out_of_budget = [&] {
        if (layers_written == 0) return false;
        if (byte_budget > 0 && written_bytes >= byte_budget) return true;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return time_budget_ms > 0 && ms >= time_budget_ms;
    };
    bool stopped = false;
    for (auto& job : ground_fill_jobs) {
        if (stopped) break;
        if (!scene.terrain) {
            job.cursor = job.end;
            continue;
        }
        if (!terrain || job.array_index >= terrain->ground.size()) {
            job.cursor = job.end;
            continue;
        }
        const auto& t = *scene.terrain;
        const auto& source = job.normal ? t.ground_normal : job.second_set ? t.ground_second : t.ground_base;
        while (job.cursor < job.end) {
            if (out_of_budget()) {
                stopped = true;
                break;
            }
            TextureSlot placeholder;
            const TextureSlot* slot = nullptr;
            if (job.cursor < source.size()) {
                slot = &source[job.cursor];
            } else if (job.normal) {
                placeholder = flat_normal_placeholder("neutral " + std::to_string(job.cursor));
                slot = &placeholder;
            } else {
                break;  // its sources may arrive later: the job stays pending
            }
            if (!slot->has_pixels()) {
                ++job.cursor;
                continue;
            }
            Result<void> written;
            if (job.cursor >= job.layer_map.size() && job.cursor >= (1ull << 32)) {
                written = Unexpected(KsError(ErrorKind::Schema, "a ground array has more than 2^32 layers"));
            } else {
                const std::uint32_t layer = job.cursor < job.layer_map.size()
                                                ? job.layer_map[job.cursor]
                                                : static_cast<std::uint32_t>(job.cursor);
                const auto& array = terrain->ground[job.array_index];
                if (layer >= array.slices)
                    written = Unexpected(KsError(
                        ErrorKind::Schema, fmt::format("ground array layer {} is out of range ({} slices)",
                                                       layer, array.slices)));
                else
                    written = detail_renderer::write_slot_pixels(queue, array.record.texture, layer, *slot);
            }
            if (!written)
                std::fprintf(stderr, "render: %s ; that ground layer stays empty\n",
                             written.error().to_string().c_str());
            const std::uint64_t bytes = detail_renderer::slot_bytes(*slot);
            written_bytes = written_bytes > UINT64_MAX - bytes ? UINT64_MAX : written_bytes + bytes;
            gpu::pace_uploads(flush_counter, device, queue, bytes);
            ++job.cursor;
            ++layers_written;
            if (byte_budget > 0 && written_bytes >= byte_budget) break;
        }
    }
    std::erase_if(ground_fill_jobs, [](const GroundFillJob& j) { return j.cursor >= j.end; });
    if (stopped) return false;
    return ground_fill_jobs.empty();
}

}  // namespace ks::render
