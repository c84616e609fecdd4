// Map chunk entries from the container, the chunk kind names, and UTF-16 text of map payloads.
#include "ks/assets/formats/map_chunk.hpp"

#include <fmt/format.h>

#include "ks/assets/formats/chunk_file.hpp"
#include "ks/assets/text/text.hpp"

namespace ks {
namespace {

struct KindName {
    std::uint16_t kind;
    const char* name;
};

constexpr KindName kKindNames[] = {
    {2, "tile layer"},    {3, "ground"},         {4, "map_info"},      {6, "slot"},
    {11, "creo"},         {12, "object"},        {29, "world_object"}, {30, "special"},
    {31, "scatter_grid"}, {32, "scatter_table"}, {35, "portal"},       {40, "region_seeds"},
    {42, "bridge_cells"}, {44, "byte_list"},     {46, "clan_ids"},     {53, "lightmap"},
    {55, "start_points"}, {56, "flagged_cells"}, {59, "unknown_3b"},   {60, "cell_patches"},
    {8000, "settings"},
};

}  // namespace

std::string map_chunk::kind_name(std::uint16_t kind) {
    for (const auto& k : kKindNames)
        if (k.kind == kind) return k.name;
    return fmt::format("0x{:x}", kind);
}

Result<std::vector<map::MapChunkEntry>> map_chunk::load_entries(Bytes file) {
    auto container = ChunkFile::parse(file);
    if (!container) return fail(std::move(container.error()));
    std::vector<map::MapChunkEntry> out;
    out.reserve(container->descriptors.size());
    for (const ChunkDescriptor& d : container->descriptors) {
        auto payload = container->read_chunk(d, file);
        if (!payload) return fail(std::move(payload.error()));
        map::MapChunkEntry e;
        e.payload = std::move(*payload);
        e.key = d.key;
        e.kind = d.id();
        e.sub_index = d.slot();
        e.version = d.version;
        e.word4 = d.flags;
        out.push_back(std::move(e));
    }
    return out;
}

std::string map::decode_utf16(std::span<const std::uint16_t> units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else {
                text::append_utf8(out, 0xFFFD);  // the next unit is decoded on its own
            }
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            text::append_utf8(out, 0xFFFD);
        } else {
            text::append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace ks
