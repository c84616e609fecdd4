// GameData: container walk, record splitting, row readers, text look-ups and the load report.
//
// Each chunk is inflated by the chunk container reader; a chunk whose schema has a field map is
// split into rows, any other chunk is kept raw. Fixed records take the primary row size when
// it divides the payload, else the alternative size when that divides it; a payload that
// neither divides is refused with a schema error naming the table, the sizes and the payload's
// length, since every row after the first would be read at the wrong bytes. Variable records
// are walked header by header; a header or point list cut by the end of the payload is an
// error naming the table, the row and the byte position. Rows are built only from bytes already in
// memory, so no count from the file sizes an allocation beyond the payload it describes.
#include "ks/game/data/game_data.hpp"

#include <atomic>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ks/assets/formats/chunk_file.hpp"
#include "ks/assets/log.hpp"
#include "ks/assets/text/language.hpp"
#include "ks/assets/text/text.hpp"

namespace ks::game {

// ---- rows -------------------------------------------------------------------------------------

GameRow::GameRow(std::uint64_t idx, ByteBuf b, std::shared_ptr<const GameColumnIndex> c)
    : index(idx), bytes(std::move(b)), columns(std::move(c)) {}

GameRow GameRow::from_bytes(std::uint64_t idx, ByteBuf b, const std::vector<GameColumn>& cols) {
    return GameRow(idx, std::move(b), std::make_shared<const GameColumnIndex>(GameColumnIndex::build(cols)));
}

std::optional<GameColumn> GameRow::column(std::string_view name) const {
    if (!columns) return std::nullopt;
    return columns->find(name);
}

std::optional<Bytes> GameRow::field(std::string_view name, std::uint64_t size) const {
    if (!columns) return std::nullopt;
    const GameColumn* c = columns->find_ptr(name);
    if (!c || !c->placed()) return std::nullopt;
    if (c->offset > bytes.size() || size > bytes.size() - c->offset) return std::nullopt;
    return Bytes(bytes).subspan(static_cast<std::size_t>(c->offset), static_cast<std::size_t>(size));
}

std::optional<std::uint8_t> GameRow::get_u8(std::string_view name) const {
    auto f = field(name, 1);
    if (!f) return std::nullopt;
    return (*f)[0];
}

std::optional<std::uint16_t> GameRow::get_u16(std::string_view name) const {
    auto f = field(name, 2);
    if (!f) return std::nullopt;
    return le16(f->data());
}

std::optional<std::uint32_t> GameRow::get_u32(std::string_view name) const {
    auto f = field(name, 4);
    if (!f) return std::nullopt;
    return le32(f->data());
}

std::optional<std::int16_t> GameRow::get_i16(std::string_view name) const {
    auto v = get_u16(name);
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
}

namespace {

std::optional<Bytes> text_field(const GameRow& row, std::string_view name, bool raw_too) {
    auto c = row.column(name);
    if (!c) return std::nullopt;
    if (c->kind != GameColumnKind::Text && !(raw_too && c->kind == GameColumnKind::Raw)) return std::nullopt;
    if (!c->placed() || c->offset > row.bytes.size() || c->width > row.bytes.size() - c->offset)
        return std::nullopt;
    return Bytes(row.bytes).subspan(static_cast<std::size_t>(c->offset), c->width);
}

std::string as_string(Bytes b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace

std::optional<std::string> GameRow::get_text(std::string_view name) const {
    auto f = text_field(*this, name, true);
    if (!f) return std::nullopt;
    std::size_t n = 0;
    while (n < f->size() && (*f)[n] != 0) ++n;
    return as_string(f->first(n));
}

std::optional<std::string> GameRow::get_text_raw(std::string_view name) const {
    auto f = text_field(*this, name, false);
    if (!f) return std::nullopt;
    return as_string(*f);
}

std::optional<std::string> GameRow::get_text_decoded(std::string_view name, std::uint8_t language) const {
    auto f = text_field(*this, name, false);
    if (!f) return std::nullopt;
    return text::decode_retail_bom(*f, language);
}

std::optional<std::string> GameRow::get_decoded_text(std::string_view name) const {
    return get_text_decoded(name, 1);
}

std::vector<Coord> GameRow::get_coords() const {
    std::vector<Coord> out;
    auto c = column("Coords2D");
    if (!c || !c->placed() || c->offset > bytes.size() || c->size() > bytes.size() - c->offset) return out;
    const std::uint8_t* p = bytes.data() + c->offset;
    out.reserve(c->size() / 4);
    for (std::uint32_t i = 0; i + 4 <= c->size(); i += 4) out.push_back({le16(p + i), le16(p + i + 2)});
    return out;
}

// ---- tables -----------------------------------------------------------------------------------

GameTable GameTable::from_schema(const GameTableSchema& schema) {
    GameTable t;
    t.name = schema.name;
    t.id = schema.id;
    t.row_size = schema.row_size;
    t.columns = std::make_shared<const GameColumnIndex>(GameColumnIndex::build(schema.columns));
    return t;
}

void GameTable::renumber() {
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].index = i;
}

// ---- report -----------------------------------------------------------------------------------

std::vector<std::string> GameDataReport::lines() const {
    std::vector<std::string> out;
    out.push_back(fmt::format("GameData.cff: {} tables, {} records", tables, records));
    if (!unread.empty())
        out.push_back(fmt::format("GameData.cff: chunk(s) [{}] have no field map here and are kept unread",
                                  fmt::join(unread, ", ")));
    for (const auto& l : leftovers)
        out.push_back(fmt::format(
            "GameData.cff: table {} ({}) has {} byte(s) that fit no whole record; kept unread (a changed "
            "record layout?)",
            l.id, l.name, l.bytes));
    return out;
}

// ---- texts ------------------------------------------------------------------------------------

namespace {

// Table 2016 as the text look-ups see it.
class TableTextView final : public TextTableView {
  public:
    explicit TableTextView(const GameTable& t) : table_(t) {}
    std::size_t row_count() const override { return table_.rows.size(); }
    Bytes row(std::size_t i) const override { return table_.rows[i].bytes; }
    std::optional<TextColumn> find_column(std::string_view name) const override {
        // Rows of one table may carry their own index (variable records); the table's own
        // index describes the text table's fixed records.
        const GameColumnIndex* index = table_.columns.get();
        if (!index && !table_.rows.empty()) index = table_.rows.front().columns.get();
        if (!index) return std::nullopt;
        const GameColumn* c = index->find_ptr(name);
        if (!c || !c->placed()) return std::nullopt;
        return TextColumn{static_cast<std::uint8_t>(c->kind), c->width, c->offset};
    }

  private:
    const GameTable& table_;
};

std::atomic<std::uint32_t> g_fallback_noted{0};

}  // namespace

struct GameData::TextState {
    TextIndex index;
};

GameData::GameData() : text_(std::make_unique<TextState>()) {}
GameData::~GameData() = default;
GameData::GameData(GameData&&) noexcept = default;
GameData& GameData::operator=(GameData&&) noexcept = default;

std::vector<std::uint32_t> GameData::text_rows(std::uint16_t text_id) const {
    const GameTable* t = table(kTextTableId);
    if (!t) return {};
    TableTextView view(*t);
    if (!text_) return text::text_rows(&view, TextIndex(), text_id);  // a moved-from GameData
    return text::text_rows(&view, text_->index, text_id);
}

std::optional<std::string> GameData::text_in(std::uint16_t text_id, std::uint8_t language) const {
    const GameTable* t = table(kTextTableId);
    if (!t) return std::nullopt;
    TableTextView view(*t);
    if (!text_) return text::text_content(&view, TextIndex(), text_id, language);
    return text::text_content(&view, text_->index, text_id, language);
}

std::optional<std::string> GameData::text_row(std::uint16_t text_id, std::uint8_t language) const {
    if (auto s = text_in(text_id, language)) return s;
    const std::uint8_t install = language::install_language();
    std::vector<std::uint8_t> chain;
    if (install != language) chain.push_back(install);
    if (language != 1) chain.push_back(1);
    if (language != 0) chain.push_back(0);
    for (std::uint8_t used : chain) {
        auto s = text_in(text_id, used);
        if (!s) continue;
        const std::uint32_t bit = language::mask_bit(language);
        if ((g_fallback_noted.fetch_or(bit) & bit) == 0)
            logf("gamedata: text {} has no row in language {}; language {} is shown instead", text_id,
                 language, used);
        return s;
    }
    return std::nullopt;
}

std::map<std::uint16_t, std::string> GameData::texts(std::uint8_t language) const {
    const GameTable* t = table(kTextTableId);
    if (!t) return {};
    TableTextView view(*t);
    return text::texts(&view, language);
}

std::map<std::uint16_t, std::string> GameData::texts_current() const {
    return texts(language::text_language());
}

std::uint32_t GameData::text_language_mask() const {
    const GameTable* t = table(kTextTableId);
    if (!t) return 0;
    TableTextView view(*t);
    return text::text_language_mask(&view);
}

std::optional<std::string> GameData::item_name(std::uint16_t item) const {
    const GameTable* items = table(2003);
    if (!items) return std::nullopt;
    for (const auto& row : items->rows) {
        if (row.get_u16("ItemID") != item) continue;
        auto name = row.get_u16("NameID");
        if (!name) return std::nullopt;
        return text_row(*name, language::text_language());
    }
    return std::nullopt;
}

std::map<std::uint16_t, std::string> GameData::npc_names(std::uint8_t language) const {
    std::map<std::uint16_t, std::string> out;
    const GameTable* units = table(2024);
    if (!units) return out;
    for (const auto& row : units->rows) {
        auto id = row.get_u16("StringID");
        if (!id || out.count(*id) != 0) continue;
        if (auto text = text_row(*id, language)) out.emplace(*id, std::move(*text));
    }
    return out;
}

// ---- look-ups and report ------------------------------------------------------------------------

const GameTable* GameData::table(std::uint16_t id) const {
    for (const auto& t : tables)
        if (t.id == id) return &t;
    return nullptr;
}

GameTable* GameData::table(std::uint16_t id) {
    for (auto& t : tables)
        if (t.id == id) return &t;
    return nullptr;
}

std::uint64_t GameData::row_total() const {
    std::uint64_t n = 0;
    for (const auto& t : tables) n += t.rows.size();
    return n;
}

GameDataReport GameData::report() const {
    GameDataReport r;
    r.tables = tables.size();
    r.records = row_total();
    for (const auto& c : raw_chunks) r.unread.push_back(c.id);
    for (const auto& t : tables)
        if (!t.trailing.empty()) r.leftovers.push_back({t.name, t.id, t.trailing.size()});
    return r;
}

ByteBuf GameData::table_bytes(const GameTable& table) {
    ByteBuf out;
    for (const auto& row : table.rows) out.insert(out.end(), row.bytes.begin(), row.bytes.end());
    out.insert(out.end(), table.trailing.begin(), table.trailing.end());
    return out;
}

// ---- parsing ----------------------------------------------------------------------------------

namespace {

Result<void> split_fixed(GameTable& t, const GameTableSchema& s, Bytes payload) {
    std::uint64_t size = s.row_size;
    const std::vector<GameColumn>* cols = &s.columns;
    if (payload.size() % size != 0) {
        if (s.alt_row_size == 0 || payload.size() % s.alt_row_size != 0) {
            // Rows of a size that does not fit the chunk would be read at the wrong bytes.
            const std::string sizes =
                s.alt_row_size == 0 ? fmt::format("{}", size) : fmt::format("{} or {}", size, s.alt_row_size);
            return fail(ErrorKind::Schema,
                        "table {} ({}): a chunk of {} bytes does not divide into {}-byte rows", t.id, t.name,
                        payload.size(), sizes);
        }
        size = s.alt_row_size;
        t.layout = 1;
        if (!s.alt_columns.empty()) cols = &s.alt_columns;
    }
    t.row_size = size;
    t.columns = std::make_shared<const GameColumnIndex>(GameColumnIndex::build(*cols));
    const std::uint64_t count = payload.size() / size;
    if (count > kMaxTableRows)
        return fail(ErrorKind::Limit, "table {} ({}) holds {} records of {} bytes; more than {} are refused",
                    t.id, t.name, count, size, kMaxTableRows);
    t.rows.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto* p = payload.data() + i * size;
        t.rows.emplace_back(i, ByteBuf(p, p + size), t.columns);
    }
    return {};
}

Result<void> split_variable(GameTable& t, const GameTableSchema& s, Bytes payload) {
    const std::uint64_t header = s.row_size;
    t.row_size = header;
    t.columns = std::make_shared<const GameColumnIndex>(GameColumnIndex::build(s.columns));
    std::uint64_t pos = 0;
    std::uint64_t row = 0;
    while (pos < payload.size()) {
        const std::uint64_t left = payload.size() - pos;
        if (left < header)
            return fail(ErrorKind::Parse,
                        "table {} ({}) row {} at byte {}: a {}-byte record header is cut to {} bytes", t.id,
                        t.name, row, pos, header, left);
        const std::uint8_t count = payload[pos + header - 1];
        const std::uint64_t need = header + std::uint64_t{count} * 4;
        if (need > left)
            return fail(ErrorKind::Parse,
                        "table {} ({}) row {} at byte {}: the record counts {} point pairs ({} bytes) but "
                        "{} bytes remain",
                        t.id, t.name, row, pos, count, need, left);
        if (row >= kMaxTableRows)
            return fail(ErrorKind::Limit, "table {} ({}) row {} at byte {}: more than {} records are refused",
                        t.id, t.name, row, pos, kMaxTableRows);
        std::vector<GameColumn> cols = s.columns;
        GameColumn coords;
        coords.kind = GameColumnKind::Raw;
        coords.width = std::uint32_t{count} * 4;
        coords.name = "Coords2D";
        coords.offset = header;
        cols.push_back(std::move(coords));
        const auto* p = payload.data() + pos;
        t.rows.push_back(GameRow::from_bytes(row, ByteBuf(p, p + need), cols));
        pos += need;
        ++row;
    }
    return {};
}

// The error under a context: the context first, then the error's own parts.
KsError under(std::string context, const KsError& e) {
    KsError out(e.kind(), std::move(context));
    for (const auto& part : e.parts()) out = std::move(out).with(part);
    return out;
}

}  // namespace

Result<GameData> GameData::parse(Bytes bytes) {
    return parse(bytes, GameSchemaSet::retail());
}

Result<GameData> GameData::parse(Bytes bytes, const GameSchemaSet& schemas) {
    auto file = ChunkFile::parse(bytes);
    if (!file) return fail(under("game data", file.error()));
    GameData data;
    for (std::size_t i = 0; i < file->descriptors.size(); ++i) {
        const ChunkDescriptor& d = file->descriptors[i];
        const std::uint16_t id = d.id();
        const std::uint16_t slot = file->container_version == 2 ? d.extra : d.slot();
        data.chunk_ids.push_back(id);
        auto payload = file->read_chunk(d, bytes);
        if (!payload)
            return fail(under(fmt::format("game data chunk {} (number {})", id, i), payload.error()));
        const GameTableSchema* schema = schemas.find(id);
        if (!schema || !schema->has_field_map()) {
            data.raw_chunks.push_back({id, slot, d.version, std::move(*payload)});
            continue;
        }
        GameTable t;
        t.name = schema->name;
        t.id = id;
        t.slot = slot;
        t.chunk_version = d.version;
        auto split =
            schema->variable ? split_variable(t, *schema, *payload) : split_fixed(t, *schema, *payload);
        if (!split) return fail(std::move(split.error()));
        data.tables.push_back(std::move(t));
    }
    return data;
}

namespace {

Result<ByteBuf> read_whole(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return fail(KsError::from_io(ErrorKind::Io, fmt::format("read {}", path.string()), ec));
    if (!std::filesystem::is_regular_file(status))
        return fail(ErrorKind::Io, "read {}: not a regular file", path.string());
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return fail(KsError::from_io(ErrorKind::Io, fmt::format("read {}", path.string()), ec));
    if (size > (std::uint64_t{1} << 31))
        return fail(ErrorKind::Limit, "read {}: {} bytes is more than a game data file may hold",
                    path.string(), size);
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(ErrorKind::Io, "read {}: the file cannot be opened", path.string());
    ByteBuf out(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    if (static_cast<std::uint64_t>(in.gcount()) != size)
        return fail(ErrorKind::Io, "read {}: the file ended after {} of {} bytes", path.string(), in.gcount(),
                    size);
    return out;
}

}  // namespace

Result<GameData> GameData::load(const std::filesystem::path& path) {
    return load(path, GameSchemaSet::retail());
}

Result<GameData> GameData::load(const std::filesystem::path& path, const GameSchemaSet& schemas) {
    auto bytes = read_whole(path);
    if (!bytes) return fail(std::move(bytes.error()));
    auto data = parse(*bytes, schemas);
    if (!data) return fail(under(fmt::format("read {}", path.string()), data.error()));
    data->source = path.string();
    return data;
}

}  // namespace ks::game
