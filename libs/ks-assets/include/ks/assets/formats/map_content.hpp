// Map content: the typed parts of a retail map decoded from its chunks.
//
// `MapContent::read` takes a map's chunk entries in file order and decodes each chunk of the 21
// known kinds into the lists and optional parts below. It never fails: a chunk of an unknown or
// undecoded kind is kept whole as a PreservedChunk with its reason, a payload that does not
// decode is kept as a MalformedChunk with its message, and the bytes that do not close a record
// list are kept with theirs, so no byte of the file is lost. A second chunk of a list kind adds
// to its list; a second chunk of a single-value kind replaces the earlier value only when it
// decodes.
//
// Pure functions over plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/formats/map_chunk.hpp"
#include "ks/assets/formats/map_lightmap.hpp"
#include "tl/expected.hpp"

namespace ks::map {

// The failure of one record reader: the record name, the message and the chunk key.
struct MapRecordError {
    std::string record;
    std::string message;
    std::uint32_t key = 0;
    friend bool operator==(const MapRecordError&, const MapRecordError&) = default;
};

template <typename T>
using RecordResult = tl::expected<T, MapRecordError>;

struct TileLayer {  // kind 2
    std::uint16_t map_size = 0;
    std::uint8_t flags = 0;
    ByteBuf tiles;  // map_size x map_size bytes
    static RecordResult<TileLayer> read(std::uint32_t key, Bytes payload);
    friend bool operator==(const TileLayer&, const TileLayer&) = default;
};

struct SlotColumn {         // kind 6
    std::uint32_t row = 0;  // the entry's sub-index
    std::vector<std::uint16_t> samples;
    static RecordResult<SlotColumn> read(std::uint32_t key, Bytes payload, std::uint32_t row,
                                         std::uint64_t count);
    friend bool operator==(const SlotColumn&, const SlotColumn&) = default;
};

struct CreoRecord {  // kind 11: 9 bytes, 10 in version 2, 11 in version 3
    std::uint16_t id_low = 0, id_high = 0, x = 0, y = 0;
    std::uint8_t a = 0;
    std::optional<std::uint8_t> extra1, extra2;
    static RecordResult<CreoRecord> read(std::uint32_t key, Bytes payload, std::uint64_t offset,
                                         std::uint64_t size);
    friend bool operator==(const CreoRecord&, const CreoRecord&) = default;
};

struct MapObjectRecord {                   // kind 12: 13 bytes, 14 in version 5
    std::array<std::uint16_t, 6> words{};  // 0 cell x, 1 cell y, 3 kind; 4 and 5 one 32-bit value
    ByteBuf trailing;                      // the 1 or 2 bytes after the words
    std::uint16_t x() const { return words[0]; }
    std::uint16_t y() const { return words[1]; }
    std::uint16_t kind() const { return words[3]; }
    // Kinds 825, 826, 833 and 834 are never placed.
    bool is_skipped_kind() const;
    static RecordResult<MapObjectRecord> read(std::uint32_t key, Bytes payload, std::uint64_t offset,
                                              std::uint64_t size);
    friend bool operator==(const MapObjectRecord&, const MapObjectRecord&) = default;
};

struct WorldObjectRecord {  // kind 29: 8 bytes; 12, 14, 16 in versions 4, 5, 6
    std::uint16_t id_low = 0, id_high = 0, type = 0, pos = 0;
    std::optional<std::uint32_t> value32;
    std::optional<std::uint16_t> value16a, value16b;
    std::uint8_t version = 0;  // the chunk version, 255 at most
    static RecordResult<WorldObjectRecord> read(std::uint32_t key, Bytes payload, std::uint64_t offset,
                                                std::uint64_t size, std::uint16_t version);
    friend bool operator==(const WorldObjectRecord&, const WorldObjectRecord&) = default;
};

struct SpecialRecord {  // kind 30, 9 bytes
    std::uint16_t id_low = 0, id_high = 0, type = 0, x = 0;
    std::uint8_t y = 0;
    static RecordResult<SpecialRecord> read(std::uint32_t key, Bytes record);
    friend bool operator==(const SpecialRecord&, const SpecialRecord&) = default;
};

struct ScatterGrid {  // kind 31: the whole payload, rows of 1024 bytes
    ByteBuf bytes;
    std::uint32_t width = 1024;
    std::uint64_t rows = 0;
    friend bool operator==(const ScatterGrid&, const ScatterGrid&) = default;
};

struct ScatterTable {  // kind 32: rows of 90 opaque bytes
    using Row = std::array<std::uint8_t, 90>;
    std::vector<Row> rows;
    std::uint32_t row_size = 90;
    static RecordResult<ScatterTable> read(std::uint32_t key, Bytes payload);
    static Row read_row(Bytes row);
    friend bool operator==(const ScatterTable&, const ScatterTable&) = default;
};

struct PortalRecord {  // kind 35, 8 bytes
    std::uint32_t cell = 0;
    std::uint16_t x = 0, prop = 0;
    static RecordResult<PortalRecord> read(std::uint32_t key, Bytes record);
    friend bool operator==(const PortalRecord&, const PortalRecord&) = default;
};

struct RegionSeed {  // kind 40, 7 bytes after a count byte
    std::uint16_t a = 0, b = 0, c = 0;
    std::uint8_t d = 0;
    friend bool operator==(const RegionSeed&, const RegionSeed&) = default;
};

struct MapCell {  // kinds 42 and 56
    std::uint16_t x = 0, y = 0;
    friend bool operator==(const MapCell&, const MapCell&) = default;
};

struct ClanIds {  // kind 46
    std::uint8_t count = 0;
    ByteBuf ids;  // at most `count` bytes
    static RecordResult<ClanIds> read(std::uint32_t key, Bytes payload, const char* record = "clan_ids");
    friend bool operator==(const ClanIds&, const ClanIds&) = default;
};

struct StartPoint {  // kind 55
    std::uint32_t a = 0, b = 0;
    friend bool operator==(const StartPoint&, const StartPoint&) = default;
};

struct CellPatch {  // kind 60
    std::uint16_t x = 0, y = 0;
    std::uint8_t value = 0;
    static RecordResult<CellPatch> read(std::uint32_t key, Bytes record);
    static RecordResult<std::vector<CellPatch>> read_list(std::uint32_t key, Bytes payload);
    friend bool operator==(const CellPatch&, const CellPatch&) = default;
};

struct MapSettings {  // kind 8000
    std::uint8_t first = 0;
    std::uint16_t first_wide = 0;
    std::optional<std::uint8_t> second;
    std::uint16_t third = 100;
    static RecordResult<MapSettings> read(std::uint32_t key, Bytes payload);
    friend bool operator==(const MapSettings&, const MapSettings&) = default;
};

struct PreservedChunk {
    std::string reason;
    ByteBuf payload;
    std::uint32_t key = 0;
    friend bool operator==(const PreservedChunk&, const PreservedChunk&) = default;
};

struct MalformedChunk {
    std::string kind_name;  // map_chunk::kind_name of the key's low 16 bits
    std::string message;
    ByteBuf bytes;  // the whole payload, or the trailing bytes of a record list
    std::uint32_t key = 0;
    friend bool operator==(const MalformedChunk&, const MalformedChunk&) = default;
};

struct MapNote {
    std::string text;
    std::uint32_t kind = 0;
    friend bool operator==(const MapNote&, const MapNote&) = default;
};

struct MapContent {
    std::vector<SlotColumn> slot_columns;
    std::vector<CreoRecord> creos;
    std::vector<MapObjectRecord> objects;
    std::vector<WorldObjectRecord> world_objects;
    std::vector<SpecialRecord> specials;
    std::vector<PortalRecord> portals;
    std::vector<MapCell> bridge_cells;
    std::vector<MapCell> flagged_cells;
    std::vector<RegionSeed> region_seeds;
    std::vector<StartPoint> start_points;
    std::vector<CellPatch> cell_patches;
    std::vector<PreservedChunk> preserved;
    std::vector<MalformedChunk> malformed;
    std::optional<TileLayer> tile_layer;
    std::optional<ScatterGrid> scatter_grid;
    std::optional<ScatterTable> scatter_table;
    std::optional<ByteBuf> byte_list;
    std::optional<ClanIds> clan_ids;
    std::optional<Lightmap> lightmap;
    std::optional<MapSettings> settings;

    // Decodes a map's chunks, in file order, into its content and notes. Never fails.
    static std::pair<MapContent, std::vector<MapNote>> read(std::span<const MapChunkEntry> entries);

    void preserve_chunk(std::uint32_t key, std::string reason, Bytes payload);
    void reject_chunk(std::uint32_t key, std::string message, Bytes payload);
    void keep_trailing_bytes(std::uint32_t key, std::uint64_t record_size, Bytes trailing);
    static RecordResult<ByteBuf> read_byte_list(std::uint32_t key, Bytes payload);

    friend bool operator==(const MapContent&, const MapContent&) = default;
};

}  // namespace ks::map
