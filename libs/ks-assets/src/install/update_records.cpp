// Update records. Each record is described once as a table of (key, member) rows; the reader
// walks the table for both the object and the array form, so the key list, the field order
// and the type rules live in one place.
#include "ks/assets/install/update_records.hpp"

#include <array>
#include <chrono>
#include <fstream>
#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

#include "ks/assets/install/platform.hpp"
#include "plain_text.hpp"
#include "strict_json.hpp"

namespace ks::update {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

template <typename T>
using Member =
    std::variant<std::string T::*, std::uint32_t T::*, std::uint64_t T::*, std::vector<StageAsset> T::*>;

template <typename T>
struct Field {
    std::string_view key;
    Member<T> member;
};

const std::array<Field<StageAsset>, 3> kStageFields = {{
    {"name", &StageAsset::name},
    {"size", &StageAsset::size},
    {"url", &StageAsset::url},
}};

const std::array<Field<PendingUpdate>, 11> kPendingFields = {{
    {"format", &PendingUpdate::format},
    {"tag", &PendingUpdate::tag},
    {"asset", &PendingUpdate::asset},
    {"url", &PendingUpdate::url},
    {"size", &PendingUpdate::size},
    {"sha256", &PendingUpdate::sha256},
    {"sums_url", &PendingUpdate::sums_url},
    {"feed", &PendingUpdate::feed},
    {"checked_at", &PendingUpdate::checked_at},
    {"stages", &PendingUpdate::stages},
    {"error", &PendingUpdate::error},
}};

const std::array<Field<LastCheck>, 2> kLastCheckFields = {{
    {"at", &LastCheck::at},
    {"tag", &LastCheck::tag},
}};

template <typename T>
Result<T> read_record(const json& value, std::string_view type_name);

Unexpected invalid_type(const json& value, std::string_view expected) {
    return fail(ErrorKind::Parse, "invalid type: {}, expected {}", strict_json::describe(value), expected);
}

Result<std::uint64_t> read_unsigned(const json& value, std::uint64_t max, std::string_view expected) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > max) return fail(ErrorKind::Parse, "invalid value: integer `{}`, expected {}", v, expected);
        return v;
    }
    if (value.is_number_integer())
        return fail(ErrorKind::Parse, "invalid value: integer `{}`, expected {}", value.get<std::int64_t>(),
                    expected);
    return invalid_type(value, expected);
}

Result<std::vector<StageAsset>> read_stages(const json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<StageAsset> out;
    out.reserve(value.size());
    for (const json& element : value) {
        auto stage = read_record<StageAsset>(element, "struct StageAsset");
        if (!stage) return fail(stage.error());
        out.push_back(std::move(*stage));
    }
    return out;
}

template <typename T>
Result<void> read_field(T& record, const Field<T>& field, const json& value) {
    struct Visit {
        T& record;
        const Field<T>& field;
        const json& value;
        Result<void> operator()(std::string T::*m) const {
            if (!value.is_string()) return invalid_type(value, "a string");
            record.*m = value.get<std::string>();
            return {};
        }
        Result<void> operator()(std::uint32_t T::*m) const {
            auto v = read_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
            if (!v) return fail(v.error());
            record.*m = static_cast<std::uint32_t>(*v);
            return {};
        }
        Result<void> operator()(std::uint64_t T::*m) const {
            auto v = read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
            if (!v) return fail(v.error());
            record.*m = *v;
            return {};
        }
        Result<void> operator()(std::vector<StageAsset> T::*m) const {
            auto v = read_stages(value);
            if (!v) return fail(v.error());
            record.*m = std::move(*v);
            return {};
        }
    };
    auto done = std::visit(Visit{record, field, value}, field.member);
    if (!done) return fail(std::move(done.error()).withf("field `{}`", field.key));
    return {};
}

template <typename T>
const auto& fields_of() {
    if constexpr (std::is_same_v<T, StageAsset>)
        return kStageFields;
    else if constexpr (std::is_same_v<T, PendingUpdate>)
        return kPendingFields;
    else
        return kLastCheckFields;
}

template <typename T>
Result<T> read_record(const json& value, std::string_view type_name) {
    const auto& fields = fields_of<T>();
    T record{};
    if (value.is_object()) {
        // Duplicate keys were refused by the parser; unknown keys are skipped.
        for (const auto& field : fields) {
            auto it = value.find(std::string(field.key));
            if (it == value.end()) continue;
            if (auto done = read_field(record, field, *it); !done) return fail(done.error());
        }
        return record;
    }
    if (value.is_array()) {
        if (value.size() > fields.size())
            return fail(ErrorKind::Parse, "invalid length {}, expected fewer elements in array",
                        value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto done = read_field(record, fields[i], value[i]); !done) return fail(done.error());
        return record;
    }
    return invalid_type(value, type_name);
}

template <typename T>
Result<T> parse_record(std::string_view text, std::string_view type_name) {
    auto value = strict_json::parse(text, strict_json::Duplicates::Refuse);
    if (!value) return fail(value.error());
    return read_record<T>(*value, type_name);
}

}  // namespace

fs::path pending_path(const fs::path& dir) {
    return dir / "updates" / "pending.json";
}
fs::path checked_path(const fs::path& dir) {
    return dir / "updates" / "checked.json";
}

Result<PendingUpdate> parse_pending(std::string_view text) {
    return parse_record<PendingUpdate>(text, "struct PendingUpdate");
}
Result<LastCheck> parse_last_check(std::string_view text) {
    return parse_record<LastCheck>(text, "struct LastCheck");
}
Result<StageAsset> parse_stage_asset(std::string_view text) {
    return parse_record<StageAsset>(text, "struct StageAsset");
}

Result<std::string> pending_json(const PendingUpdate& r) {
    nlohmann::ordered_json j;
    j["format"] = 1;
    j["tag"] = r.tag;
    j["asset"] = r.asset;
    j["url"] = r.url;
    j["size"] = r.size;
    j["sha256"] = r.sha256;
    j["sums_url"] = r.sums_url;
    j["feed"] = r.feed;
    j["checked_at"] = r.checked_at;
    j["stages"] = nlohmann::ordered_json::array();
    for (const auto& s : r.stages) {
        nlohmann::ordered_json stage;
        stage["name"] = s.name;
        stage["size"] = s.size;
        stage["url"] = s.url;
        j["stages"].push_back(std::move(stage));
    }
    j["error"] = r.error;
    try {
        return j.dump(2);
    } catch (const std::exception& e) {
        return fail(ErrorKind::Parse, "update: encode pending record: {}", e.what());
    }
}

std::optional<PendingUpdate> read_pending(const fs::path& dir) {
    auto text = plain_text::read_utf8_file(pending_path(dir));
    if (!text) return std::nullopt;
    auto record = parse_pending(*text);
    if (!record || plain_text::trim(record->tag).empty()) return std::nullopt;
    return std::move(*record);
}

std::optional<LastCheck> read_last_check(const fs::path& dir) {
    auto text = plain_text::read_utf8_file(checked_path(dir));
    if (!text) return std::nullopt;
    auto record = parse_last_check(*text);
    if (!record) return std::nullopt;
    return std::move(*record);
}

Result<void> write_pending(const fs::path& dir, const PendingUpdate& record) {
    const fs::path path = pending_path(dir);
    if (!path.has_parent_path()) return fail(ErrorKind::Io, "no parent folder");
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(KsError::from_io(ErrorKind::Io, plain_text::path_text(path.parent_path()), ec));

    auto text = pending_json(record);
    if (!text) return fail(text.error());

    fs::path temp = path;
    temp.replace_extension(fmt::format("json.{}.tmp", platform::process_id()));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) out.write(text->data(), static_cast<std::streamsize>(text->size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            return fail(ErrorKind::Io, "{}: the file could not be written", plain_text::path_text(temp));
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        KsError error = KsError::from_io(ErrorKind::Io, plain_text::path_text(path), ec);
        fs::remove(temp, ec);
        return fail(std::move(error));
    }
    return {};
}

std::uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool check_due(const fs::path& dir, std::uint64_t now) {
    const auto last = read_last_check(dir);
    if (!last) return true;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    auto add = [](std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; };
    const std::uint64_t at = last->at;
    return at == 0 || at > add(now, 300) || now >= add(at, 43200);
}

}  // namespace ks::update
