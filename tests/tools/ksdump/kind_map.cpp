// ksdump map FILE: reads a retail map's chunks into its content and prints what each part holds
// (counts and sizes), the preserved and malformed chunks with their reasons, and the notes.
#include "file_input.hpp"
#include "ks/assets/formats/map_content.hpp"
#include "ksdump.hpp"

namespace {

ks::Result<int> run(const std::string& file, ksdump::Args) {
    auto input = ksdump::read_input(file);
    if (!input) return tl::unexpected(input.error());
    const ks::ByteBuf& bytes = *input;
    auto entries = ks::map_chunk::load_entries(bytes);
    if (!entries) return tl::unexpected(entries.error());
    const auto [c, notes] = ks::map::MapContent::read(*entries);
    nlohmann::ordered_json j;
    j["file"] = file;
    j["chunks"] = entries->size();
    if (c.tile_layer)
        j["tile_layer"] = {{"map_size", c.tile_layer->map_size}, {"flags", c.tile_layer->flags}};
    j["slot_columns"] = c.slot_columns.size();
    j["creos"] = c.creos.size();
    j["objects"] = c.objects.size();
    j["world_objects"] = c.world_objects.size();
    j["specials"] = c.specials.size();
    j["portals"] = c.portals.size();
    j["bridge_cells"] = c.bridge_cells.size();
    j["flagged_cells"] = c.flagged_cells.size();
    j["region_seeds"] = c.region_seeds.size();
    j["start_points"] = c.start_points.size();
    j["cell_patches"] = c.cell_patches.size();
    if (c.scatter_grid) j["scatter_grid_rows"] = c.scatter_grid->rows;
    if (c.scatter_table) j["scatter_table_rows"] = c.scatter_table->rows.size();
    if (c.byte_list) j["byte_list"] = c.byte_list->size();
    if (c.clan_ids) j["clan_ids"] = c.clan_ids->ids.size();
    if (c.lightmap) {
        nlohmann::ordered_json labels = nlohmann::ordered_json::array();
        if (c.lightmap->groups)
            for (const auto* e : c.lightmap->groups->label_entries()) labels.push_back({e->tag1, e->tag2});
        j["lightmap"] = {{"width", c.lightmap->width},
                         {"height", c.lightmap->height},
                         {"prefix_bytes", c.lightmap->prefix.size()},
                         {"groups", c.lightmap->groups ? c.lightmap->groups->groups.size() : 0},
                         {"labels", std::move(labels)}};
    }
    if (c.settings) j["settings"] = {{"first", c.settings->first}, {"third", c.settings->third}};
    j["preserved"] = nlohmann::ordered_json::array();
    for (const auto& p : c.preserved)
        j["preserved"].push_back({{"key", p.key}, {"reason", p.reason}, {"bytes", p.payload.size()}});
    j["malformed"] = nlohmann::ordered_json::array();
    for (const auto& m : c.malformed)
        j["malformed"].push_back(
            {{"key", m.key}, {"kind", m.kind_name}, {"message", m.message}, {"bytes", m.bytes.size()}});
    j["notes"] = nlohmann::ordered_json::array();
    for (const auto& n : notes) j["notes"].push_back({{"text", n.text}, {"kind", n.kind}});
    ksdump::print_json(j);
    return 0;
}

const ksdump::Kind kind("map", "FILE", run);

}  // namespace
