// Map content reader: one pass over the chunk entries, dispatching on the chunk kind.
//
// The kinds and what becomes of them are a table (kKinds): preserved kinds keep their payload
// with a reason, single-value kinds decode and replace, list kinds decode record by record.
// Record readers answer a value or a MapRecordError; a failure never stops the pass: the chunk
// is kept whole in `malformed` with the note "chunk 0x{key} ({record}): {message}".
#include "ks/assets/formats/map_content.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace ks::map {
namespace {

constexpr std::size_t kReserveCap = 4096;
constexpr const char* kOutsideInventory = "chunk id outside the documented inventory";
constexpr const char* kLightmapReason = "lightmap (no unique width/height tuple closed the payload)";

enum class Handling : std::uint8_t {
    Preserve,
    TileLayer,
    Slot,
    Creo,
    Object,
    WorldObject,
    Special,
    ScatterGrid,
    ScatterTable,
    Portal,
    RegionSeeds,
    BridgeCells,
    ByteList,
    ClanIds,
    Lightmap,
    StartPoints,
    FlaggedCells,
    CellPatches,
    Settings
};

struct KindRule {
    std::uint16_t kind;
    Handling handling;
    const char* reason;  // for preserved kinds
};

constexpr KindRule kKinds[] = {
    {2, Handling::TileLayer, nullptr},      {3, Handling::Preserve, "ground"},
    {4, Handling::Preserve, "map_info"},    {6, Handling::Slot, nullptr},
    {11, Handling::Creo, nullptr},          {12, Handling::Object, nullptr},
    {29, Handling::WorldObject, nullptr},   {30, Handling::Special, nullptr},
    {31, Handling::ScatterGrid, nullptr},   {32, Handling::ScatterTable, nullptr},
    {35, Handling::Portal, nullptr},        {40, Handling::RegionSeeds, nullptr},
    {42, Handling::BridgeCells, nullptr},   {44, Handling::ByteList, nullptr},
    {46, Handling::ClanIds, nullptr},       {53, Handling::Lightmap, nullptr},
    {55, Handling::StartPoints, nullptr},   {56, Handling::FlaggedCells, nullptr},
    {59, Handling::Preserve, "unknown_3b"}, {60, Handling::CellPatches, nullptr},
    {8000, Handling::Settings, nullptr},
};

const KindRule* rule_for(std::uint16_t kind) {
    for (const auto& r : kKinds)
        if (r.kind == kind) return &r;
    return nullptr;
}

tl::unexpected<MapRecordError> short_for(std::uint32_t key, const char* record, const char* field,
                                         std::uint64_t need, std::uint64_t have) {
    return tl::unexpected(MapRecordError{
        record, fmt::format("map {} payload too short for {}: need {}, have {}", record, field, need, have),
        key});
}

RecordResult<Bytes> record_at(std::uint32_t key, const char* record, Bytes payload, std::uint64_t offset,
                              std::uint64_t size) {
    if (offset > payload.size() || payload.size() - offset < size)
        return short_for(key, record, "record", offset + size, payload.size());
    return payload.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

std::uint64_t creo_size(std::uint16_t version) {
    return version == 2 ? 10 : version == 3 ? 11 : 9;
}
std::uint64_t object_size(std::uint16_t version) {
    return version == 5 ? 14 : 13;
}
std::uint64_t world_object_size(std::uint16_t version) {
    return version == 4 ? 12 : version == 5 ? 14 : version == 6 ? 16 : 8;
}

// Fixed-size records from offset 0 while a whole one remains; the rest is returned.
template <typename Fn>
Bytes each_record(Bytes payload, std::uint64_t size, Fn&& fn) {
    std::uint64_t o = 0;
    while (payload.size() - o >= size) {
        fn(payload.subspan(static_cast<std::size_t>(o), static_cast<std::size_t>(size)), o);
        o += size;
    }
    return payload.subspan(static_cast<std::size_t>(o));
}

}  // namespace

RecordResult<TileLayer> TileLayer::read(std::uint32_t key, Bytes payload) {
    if (payload.size() < 2) return short_for(key, "tile layer", "mapSize", 2, payload.size());
    if (payload.size() < 3) return short_for(key, "tile layer", "flags", 1, payload.size());
    TileLayer t;
    t.map_size = le16(payload.data());
    t.flags = payload[2];
    const std::uint64_t need = 3 + std::uint64_t{t.map_size} * t.map_size;
    if (payload.size() < need) return short_for(key, "tile layer", "tiles", need, payload.size());
    t.tiles.assign(payload.begin() + 3, payload.begin() + static_cast<std::ptrdiff_t>(need));
    return t;
}

RecordResult<SlotColumn> SlotColumn::read(std::uint32_t key, Bytes payload, std::uint32_t row,
                                          std::uint64_t count) {
    if (payload.size() / 2 < count) return short_for(key, "slot", "samples", 2 * count, payload.size());
    SlotColumn c;
    c.row = row;
    c.samples.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < c.samples.size(); ++i) c.samples[i] = le16(payload.data() + 2 * i);
    return c;
}

RecordResult<CreoRecord> CreoRecord::read(std::uint32_t key, Bytes payload, std::uint64_t offset,
                                          std::uint64_t size) {
    auto rec = record_at(key, "creo", payload, offset, size);
    if (!rec) return tl::unexpected(rec.error());
    const std::uint8_t* p = rec->data();
    CreoRecord c;
    c.id_low = le16(p);
    c.id_high = le16(p + 2);
    c.x = le16(p + 4);
    c.y = le16(p + 6);
    c.a = p[8];
    if (size >= 10) c.extra1 = p[9];
    if (size >= 11) c.extra2 = p[10];
    return c;
}

bool MapObjectRecord::is_skipped_kind() const {
    const std::uint16_t k = kind();
    return k == 825 || k == 826 || k == 833 || k == 834;
}

RecordResult<MapObjectRecord> MapObjectRecord::read(std::uint32_t key, Bytes payload, std::uint64_t offset,
                                                    std::uint64_t size) {
    auto rec = record_at(key, "object", payload, offset, size);
    if (!rec) return tl::unexpected(rec.error());
    MapObjectRecord o;
    for (std::size_t i = 0; i < 6; ++i) o.words[i] = le16(rec->data() + 2 * i);
    o.trailing.assign(rec->begin() + 12, rec->end());
    return o;
}

RecordResult<WorldObjectRecord> WorldObjectRecord::read(std::uint32_t key, Bytes payload,
                                                        std::uint64_t offset, std::uint64_t size,
                                                        std::uint16_t version) {
    auto rec = record_at(key, "world_object", payload, offset, size);
    if (!rec) return tl::unexpected(rec.error());
    const std::uint8_t* p = rec->data();
    WorldObjectRecord w;
    w.id_low = le16(p);
    w.id_high = le16(p + 2);
    w.type = le16(p + 4);
    w.pos = le16(p + 6);
    if (size >= 12) w.value32 = le32(p + 8);
    if (size >= 14) w.value16a = le16(p + 12);
    if (size >= 16) w.value16b = le16(p + 14);
    w.version = static_cast<std::uint8_t>(std::min<std::uint16_t>(version, 255));
    return w;
}

RecordResult<SpecialRecord> SpecialRecord::read(std::uint32_t key, Bytes record) {
    if (record.size() < 9) return short_for(key, "special", "record", 9, record.size());
    const std::uint8_t* p = record.data();
    return SpecialRecord{le16(p), le16(p + 2), le16(p + 4), le16(p + 6), p[8]};
}

ScatterTable::Row ScatterTable::read_row(Bytes row) {
    Row r{};
    std::copy_n(row.begin(), std::min<std::size_t>(row.size(), r.size()), r.begin());
    return r;
}

RecordResult<ScatterTable> ScatterTable::read(std::uint32_t /*key*/, Bytes payload) {
    ScatterTable t;
    t.rows.reserve(std::min<std::size_t>(payload.size() / 90, kReserveCap));
    each_record(payload, 90, [&](Bytes row, std::uint64_t) { t.rows.push_back(read_row(row)); });
    return t;
}

RecordResult<PortalRecord> PortalRecord::read(std::uint32_t key, Bytes record) {
    if (record.size() < 8) return short_for(key, "portal", "record", 8, record.size());
    return PortalRecord{le32(record.data()), le16(record.data() + 4), le16(record.data() + 6)};
}

RecordResult<ClanIds> ClanIds::read(std::uint32_t key, Bytes payload, const char* record) {
    if (payload.empty()) return short_for(key, record, "count", 1, 0);
    ClanIds c;
    c.count = payload[0];
    const std::size_t take = std::min<std::size_t>(c.count, payload.size() - 1);
    c.ids.assign(payload.begin() + 1, payload.begin() + 1 + static_cast<std::ptrdiff_t>(take));
    return c;
}

RecordResult<CellPatch> CellPatch::read(std::uint32_t key, Bytes record) {
    if (record.size() < 5) return short_for(key, "cell_patch", "record", 5, record.size());
    return CellPatch{le16(record.data() + 1), le16(record.data() + 3), record[0]};
}

RecordResult<std::vector<CellPatch>> CellPatch::read_list(std::uint32_t key, Bytes payload) {
    if (payload.size() < 4) return short_for(key, "cell_patch", "count", 4, payload.size());
    const std::uint32_t count = le32(payload.data());
    const std::uint64_t want = std::uint64_t{count} * 5 + 4;
    if (want != payload.size())
        return tl::unexpected(MapRecordError{
            "cell_patch", fmt::format("{} records want {} B, payload is {} B", count, want, payload.size()),
            key});
    std::vector<CellPatch> out;
    out.reserve(std::min<std::size_t>(count, kReserveCap));
    for (std::uint32_t i = 0; i < count; ++i) {
        auto patch = read(key, payload.subspan(4 + 5 * std::size_t{i}, 5));
        if (!patch) return tl::unexpected(patch.error());
        out.push_back(*patch);
    }
    return out;
}

RecordResult<MapSettings> MapSettings::read(std::uint32_t key, Bytes payload) {
    if (payload.empty()) return short_for(key, "settings", "first", 1, 0);
    MapSettings s;
    s.first = payload[0];
    s.first_wide = payload[0];
    if (payload.size() >= 2) s.second = payload[1];
    s.third = payload.size() >= 4 ? le16(payload.data() + 2) : 100;
    return s;
}

RecordResult<ByteBuf> MapContent::read_byte_list(std::uint32_t key, Bytes payload) {
    if (payload.empty()) return short_for(key, "byte_list", "count", 1, 0);
    if (payload[0] != payload.size() - 1)
        return tl::unexpected(
            MapRecordError{"byte_list",
                           fmt::format("the count byte says {} values, the payload carries {}", payload[0],
                                       payload.size() - 1),
                           key});
    return ByteBuf(payload.begin() + 1, payload.end());
}

void MapContent::preserve_chunk(std::uint32_t key, std::string reason, Bytes payload) {
    preserved.push_back({std::move(reason), ByteBuf(payload.begin(), payload.end()), key});
}

void MapContent::reject_chunk(std::uint32_t key, std::string message, Bytes payload) {
    malformed.push_back({map_chunk::kind_name(static_cast<std::uint16_t>(key & 0xFFFFu)), std::move(message),
                         ByteBuf(payload.begin(), payload.end()), key});
}

void MapContent::keep_trailing_bytes(std::uint32_t key, std::uint64_t record_size, Bytes trailing) {
    reject_chunk(key,
                 fmt::format("payload does not close on {} B records; {} trailing bytes preserved",
                             record_size, trailing.size()),
                 trailing);
}

std::pair<MapContent, std::vector<MapNote>> MapContent::read(std::span<const MapChunkEntry> entries) {
    MapContent c;
    std::vector<MapNote> notes;
    const auto slot_count = static_cast<std::uint64_t>(
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.kind == 6; }));

    for (const MapChunkEntry& e : entries) {
        const Bytes p(e.payload);
        const std::uint32_t key = e.key;
        auto reject = [&](const MapRecordError& err) {
            c.reject_chunk(key, fmt::format("chunk 0x{:x} ({}): {}", key, err.record, err.message), p);
        };
        // Stores a decoded value, or rejects the chunk and leaves the earlier value in place.
        auto single = [&](auto result, auto& into) {
            if (result)
                into = std::move(*result);
            else
                reject(result.error());
        };
        const KindRule* rule = rule_for(e.kind);
        if (!rule) {
            c.preserve_chunk(key, kOutsideInventory, p);
            continue;
        }
        switch (rule->handling) {
            case Handling::Preserve:
                c.preserve_chunk(key, rule->reason, p);
                break;
            case Handling::TileLayer:
                single(TileLayer::read(key, p), c.tile_layer);
                break;
            case Handling::Slot: {
                const std::uint64_t count = c.tile_layer ? c.tile_layer->map_size : p.size() / 2;
                auto column = SlotColumn::read(key, p, e.sub_index, count);
                if (column)
                    c.slot_columns.push_back(std::move(*column));
                else
                    reject(column.error());
                break;
            }
            case Handling::Creo:
            case Handling::Object:
            case Handling::WorldObject: {
                const std::uint64_t size = rule->handling == Handling::Creo ? creo_size(e.version)
                                           : rule->handling == Handling::Object
                                               ? object_size(e.version)
                                               : world_object_size(e.version);
                bool failed = false;
                const Bytes rest = each_record(p, size, [&](Bytes, std::uint64_t offset) {
                    if (failed) return;
                    if (rule->handling == Handling::Creo) {
                        auto r = CreoRecord::read(key, p, offset, size);
                        if (r)
                            c.creos.push_back(*r);
                        else {
                            failed = true;
                            reject(r.error());
                        }
                    } else if (rule->handling == Handling::Object) {
                        auto r = MapObjectRecord::read(key, p, offset, size);
                        if (r)
                            c.objects.push_back(std::move(*r));
                        else {
                            failed = true;
                            reject(r.error());
                        }
                    } else {
                        auto r = WorldObjectRecord::read(key, p, offset, size, e.version);
                        if (r)
                            c.world_objects.push_back(*r);
                        else {
                            failed = true;
                            reject(r.error());
                        }
                    }
                });
                if (!failed && !rest.empty()) c.keep_trailing_bytes(key, size, rest);
                break;
            }
            case Handling::Special:
                each_record(p, 9, [&](Bytes r, std::uint64_t) {
                    c.specials.push_back(*SpecialRecord::read(key, r));
                });
                break;
            case Handling::Portal:
                each_record(
                    p, 8, [&](Bytes r, std::uint64_t) { c.portals.push_back(*PortalRecord::read(key, r)); });
                break;
            case Handling::BridgeCells:
            case Handling::FlaggedCells: {
                auto& into = rule->handling == Handling::BridgeCells ? c.bridge_cells : c.flagged_cells;
                each_record(p, 4, [&](Bytes r, std::uint64_t) {
                    into.push_back({le16(r.data()), le16(r.data() + 2)});
                });
                break;
            }
            case Handling::ScatterGrid:
                c.scatter_grid = ScatterGrid{ByteBuf(p.begin(), p.end()), 1024, p.size() / 1024};
                break;
            case Handling::ScatterTable:
                single(ScatterTable::read(key, p), c.scatter_table);
                break;
            case Handling::RegionSeeds: {
                const std::uint64_t count = p.empty() ? 0 : p[0];
                for (std::uint64_t i = 0, o = 1; i < count && o + 7 <= p.size(); ++i, o += 7) {
                    const std::uint8_t* r = p.data() + o;
                    c.region_seeds.push_back({le16(r), le16(r + 2), le16(r + 4), r[6]});
                }
                break;
            }
            case Handling::StartPoints: {
                if (p.size() < 4) break;
                const std::uint64_t count = le32(p.data());
                for (std::uint64_t i = 0, o = 4; i < count && o + 8 <= p.size(); ++i, o += 8)
                    c.start_points.push_back({le32(p.data() + o), le32(p.data() + o + 4)});
                break;
            }
            case Handling::ByteList:
                single(read_byte_list(key, p), c.byte_list);
                break;
            case Handling::ClanIds:
                single(ClanIds::read(key, p), c.clan_ids);
                break;
            case Handling::Lightmap: {
                auto lightmap = Lightmap::read(key, e.version, p);
                if (lightmap)
                    c.lightmap = std::move(*lightmap);
                else
                    c.preserve_chunk(key, kLightmapReason, p);
                break;
            }
            case Handling::CellPatches: {
                auto list = CellPatch::read_list(key, p);
                if (list)
                    c.cell_patches.insert(c.cell_patches.end(), list->begin(), list->end());
                else
                    reject(list.error());
                break;
            }
            case Handling::Settings:
                single(MapSettings::read(key, p), c.settings);
                break;
        }
    }
    if (slot_count != 0) notes.push_back({fmt::format("{} slot columns projected", slot_count), 6});
    return {std::move(c), std::move(notes)};
}

}  // namespace ks::map
