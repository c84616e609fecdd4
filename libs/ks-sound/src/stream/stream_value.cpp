// Stream values and script arguments: small constructors, the deep equality of values (tables
// are shared behind a pointer, so equality compares what they hold), and the conversion of the
// script-state path's arguments into stream values.
#include <utility>

#include "ks/sound/stream/stream.hpp"

namespace ks::sound {

ScriptArg ScriptArg::number_of(double x) {
    ScriptArg a;
    a.kind = Kind::Number;
    a.number = x;
    return a;
}

ScriptArg ScriptArg::text_of(std::string text) {
    ScriptArg a;
    a.kind = Kind::Text;
    a.text = std::move(text);
    return a;
}

ScriptArg ScriptArg::name_of(std::string name) {
    ScriptArg a;
    a.kind = Kind::Name;
    a.text = std::move(name);
    return a;
}

ScriptArg ScriptArg::list_of(std::vector<ScriptArg> items) {
    ScriptArg a;
    a.kind = Kind::List;
    a.list = std::move(items);
    return a;
}

ScriptArg ScriptArg::map_of(std::vector<ScriptField> fields) {
    ScriptArg a;
    a.kind = Kind::Map;
    a.map = std::move(fields);
    return a;
}

StreamValue StreamValue::number_of(double x) {
    StreamValue v;
    v.kind = Kind::Number;
    v.number = x;
    return v;
}

StreamValue StreamValue::text_of(std::string text) {
    StreamValue v;
    v.kind = Kind::Text;
    v.text = std::move(text);
    return v;
}

StreamValue StreamValue::name_of(std::string name) {
    StreamValue v;
    v.kind = Kind::Name;
    v.text = std::move(name);
    return v;
}

StreamValue StreamValue::table_of(StreamTable table) {
    StreamValue v;
    v.kind = Kind::Table;
    v.shared_table = std::make_shared<const StreamTable>(std::move(table));
    return v;
}

StreamValue StreamValue::call_of(std::string name, std::vector<StreamValue> args) {
    StreamValue v;
    v.kind = Kind::Call;
    v.text = std::move(name);
    v.args = std::move(args);
    return v;
}

const StreamTable& StreamValue::table() const {
    static const StreamTable kEmpty;
    return shared_table ? *shared_table : kEmpty;
}

bool operator==(const StreamValue& a, const StreamValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case StreamValue::Kind::Number:
            return a.number == b.number;
        case StreamValue::Kind::Text:
        case StreamValue::Kind::Name:
            return a.text == b.text;
        case StreamValue::Kind::Call:
            return a.text == b.text && a.args == b.args;
        case StreamValue::Kind::Table:
            return a.table() == b.table();
    }
    return false;
}

StreamValue StreamValue::from_script(const ScriptArg& arg) {
    switch (arg.kind) {
        case ScriptArg::Kind::Number:
            return number_of(arg.number);
        case ScriptArg::Kind::Text:
            return text_of(arg.text);
        case ScriptArg::Kind::Name:
            return name_of(arg.text);
        case ScriptArg::Kind::List: {
            StreamTable t;
            t.items.reserve(arg.list.size());
            for (const auto& item : arg.list) t.items.push_back(from_script(item));
            return table_of(std::move(t));
        }
        case ScriptArg::Kind::Map: {
            StreamTable t;
            for (const auto& field : arg.map) t.fields.insert_or_assign(field.name, from_script(field.value));
            return table_of(std::move(t));
        }
    }
    return number_of(0);
}

void StreamTable::push_item(StreamValue value) {
    if (items.size() < kMaxEntries) items.push_back(std::move(value));
}

void StreamTable::push_call(StreamCall call) {
    if (calls.size() < kMaxEntries) calls.push_back(std::move(call));
}

}  // namespace ks::sound
