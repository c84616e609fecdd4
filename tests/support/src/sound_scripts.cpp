#include "ks/testsupport/sound_scripts.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "ks/testsupport/lua40_chunk.hpp"

namespace ks::testsupport {

ScriptValue ScriptValue::num(double x) {
    ScriptValue v;
    v.kind = Kind::Number;
    v.number = x;
    return v;
}
ScriptValue ScriptValue::str(std::string s) {
    ScriptValue v;
    v.kind = Kind::String;
    v.text = std::move(s);
    return v;
}
ScriptValue ScriptValue::table(std::vector<ScriptEntry> entries) {
    ScriptValue v;
    v.kind = Kind::Table;
    v.entries = std::move(entries);
    return v;
}
ScriptValue ScriptValue::call(std::string function, std::vector<ScriptValue> args) {
    ScriptValue v;
    v.kind = Kind::Call;
    v.text = std::move(function);
    v.args = std::move(args);
    return v;
}
ScriptValue ScriptValue::global(std::string name) {
    ScriptValue v;
    v.kind = Kind::Global;
    v.text = std::move(name);
    return v;
}

namespace {

std::string number_text(double x) {
    if (x == std::trunc(x) && std::fabs(x) < 1e15) return fmt::format("{}", static_cast<long long>(x));
    return fmt::format("{:f}", x);
}

void write_value(std::string& out, const ScriptValue& v) {
    switch (v.kind) {
        case ScriptValue::Kind::Number:
            out += number_text(v.number);
            return;
        case ScriptValue::Kind::String:
            out += '"';
            for (char c : v.text) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
            return;
        case ScriptValue::Kind::Global:
            out += v.text;
            return;
        case ScriptValue::Kind::Call:
            out += v.text;
            out += '(';
            for (std::size_t i = 0; i < v.args.size(); ++i) {
                if (i) out += ", ";
                write_value(out, v.args[i]);
            }
            out += ')';
            return;
        case ScriptValue::Kind::Table:
            out += '{';
            for (std::size_t i = 0; i < v.entries.size(); ++i) {
                if (i) out += ", ";
                if (!v.entries[i].key.empty()) out += v.entries[i].key + " = ";
                write_value(out, v.entries[i].value);
            }
            out += '}';
            return;
    }
}

// A tiny code generator for call statements: it tracks the stack depth to place CALL and the
// list flushes, and keeps one constant table of strings and one of numbers.
class ChunkWriter {
  public:
    explicit ChunkWriter(const std::string& source) { f_.source = source; }

    void statement(const ScriptCall& call) {
        const std::uint32_t base = depth_;
        if (!call.object.empty()) {
            emit(op40::u(op40::GETGLOBAL, string_constant(call.object)), 1);
            emit(op40::u(op40::PUSHSELF, string_constant(call.function)), 1);
            for (const auto& a : call.args) value(a);
        } else {
            emit(op40::u(op40::GETGLOBAL, string_constant(call.function)), 1);
            if (call.arg) value(*call.arg);
        }
        f_.code.push_back(op40::ab(op40::CALL, base, 0));
        depth_ = base;
    }

    ByteVec finish() {
        f_.code.push_back(op40::u(op40::END));
        f_.max_stack = static_cast<std::int32_t>(std::max<std::uint32_t>(16, max_depth_ + 4));
        return write_lua40_chunk(f_);
    }

  private:
    void emit(std::uint32_t word, std::int32_t stack_change) {
        f_.code.push_back(word);
        depth_ = static_cast<std::uint32_t>(static_cast<std::int32_t>(depth_) + stack_change);
        max_depth_ = std::max(max_depth_, depth_);
    }

    std::uint32_t string_constant(const std::string& s) {
        auto [it, fresh] = strings_.try_emplace(s, static_cast<std::uint32_t>(f_.strings.size()));
        if (fresh) f_.strings.emplace_back(s);
        return it->second;
    }
    std::uint32_t number_constant(double x) {
        f_.numbers.push_back(x);
        return static_cast<std::uint32_t>(f_.numbers.size() - 1);
    }

    void value(const ScriptValue& v) {
        switch (v.kind) {
            case ScriptValue::Kind::Number:
                if (v.number == std::trunc(v.number) && std::fabs(v.number) < 30'000'000)
                    emit(op40::s(op40::PUSHINT, static_cast<std::int32_t>(v.number)), 1);
                else if (v.number < 0)
                    emit(op40::u(op40::PUSHNEGNUM, number_constant(-v.number)), 1);
                else
                    emit(op40::u(op40::PUSHNUM, number_constant(v.number)), 1);
                return;
            case ScriptValue::Kind::String:
                emit(op40::u(op40::PUSHSTRING, string_constant(v.text)), 1);
                return;
            case ScriptValue::Kind::Global:
                emit(op40::u(op40::GETGLOBAL, string_constant(v.text)), 1);
                return;
            case ScriptValue::Kind::Call: {
                const std::uint32_t base = depth_;
                emit(op40::u(op40::GETGLOBAL, string_constant(v.text)), 1);
                for (const auto& a : v.args) value(a);
                f_.code.push_back(op40::ab(op40::CALL, base, 1));
                depth_ = base + 1;
                return;
            }
            case ScriptValue::Kind::Table: {
                emit(op40::u(op40::CREATETABLE, static_cast<std::uint32_t>(v.entries.size())), 1);
                std::uint32_t pending = 0, batch = 0;
                auto flush = [&] {
                    if (pending == 0) return;
                    emit(op40::ab(op40::SETLIST, batch++, pending), -static_cast<std::int32_t>(pending));
                    pending = 0;
                };
                for (const auto& e : v.entries) {
                    if (e.key.empty()) {
                        value(e.value);
                        if (++pending == 62) flush();
                        continue;
                    }
                    flush();
                    emit(op40::u(op40::PUSHSTRING, string_constant(e.key)), 1);
                    value(e.value);
                    emit(op40::u(op40::SETMAP, 1), -2);
                }
                flush();
                return;
            }
        }
    }

    Lua40Function f_;
    std::map<std::string, std::uint32_t> strings_;
    std::uint32_t depth_ = 0;
    std::uint32_t max_depth_ = 0;
};

}  // namespace

std::string script_text(const std::vector<ScriptCall>& calls) {
    std::string out;
    for (const auto& c : calls) {
        if (!c.object.empty()) {
            out += c.object + ":" + c.function + "(";
            for (std::size_t i = 0; i < c.args.size(); ++i) {
                if (i) out += ", ";
                write_value(out, c.args[i]);
            }
            out += ")\n";
            continue;
        }
        out += c.function;
        if (c.arg) {
            write_value(out, *c.arg);
        } else {
            out += "()";
        }
        out += '\n';
    }
    return out;
}

ByteVec script_chunk(const std::vector<ScriptCall>& calls, const std::string& chunk_source) {
    ChunkWriter w(chunk_source);
    for (const auto& c : calls) w.statement(c);
    return w.finish();
}

std::vector<ScriptCall> music_script_calls(std::size_t types, std::size_t tracks, std::size_t maps) {
    using V = ScriptValue;
    std::vector<ScriptCall> out;
    for (std::size_t t = 0; t < types; ++t) {
        std::vector<ScriptEntry> interrupts;
        if (t > 0) interrupts.push_back({"", V::str(fmt::format("Type{}", t - 1))});
        out.push_back({"SndAddTrackType", V::table({{"Name", V::str(fmt::format("Type{}", t))},
                                                    {"Priority", V::num(static_cast<double>(t % 10))},
                                                    {"Interrupts", V::table(std::move(interrupts))}})});
    }
    for (std::size_t i = 0; i < tracks; ++i)
        out.push_back(
            {"SndAddTrack", V::table({{"Id", V::num(static_cast<double>(i))},
                                      {"File", V::str(fmt::format("music\\track_{}.mp3", i))},
                                      {"Type", V::str(fmt::format("Type{}", types ? i % types : 0))},
                                      {"Volume", V::num(0.75)}})});
    for (std::size_t m = 0; m < maps; ++m)
        out.push_back({"SndDefineMapPlain",
                       V::table({{"Map", V::str(fmt::format("map\\campaign\\m{}.map", m))},
                                 {"OpenerId", V::num(static_cast<double>(tracks ? m % tracks : 0))},
                                 {"PlainId", V::num(static_cast<double>(tracks ? (m + 1) % tracks : 0))}})});
    return out;
}

std::vector<ScriptCall> transition_script_calls(std::size_t tracks) {
    using V = ScriptValue;
    std::vector<ScriptCall> out;
    for (std::size_t i = 0; i + 1 < tracks; ++i)
        out.push_back(
            {"SndAddTransition",
             V::table({{"From", V::str(fmt::format("track_{}.mp3", i))},
                       {"To", V::str(fmt::format("track_{}.mp3", i + 1))},
                       {"Interrupt", V::num(static_cast<double>(i % 2))},
                       {"Effects", V::table({{"", V::table({{"Type", V::str("StartTo")},
                                                            {"Start", V::call("ms", {V::num(0), V::num(2)})},
                                                            {"Skip", V::table({{"", V::num(500)}})}})},
                                             {"", V::table({{"Type", V::str("FadeFrom")},
                                                            {"Start", V::num(0)},
                                                            {"Stop", V::call("ms", {V::num(0), V::num(3)})},
                                                            {"Volume", V::num(0)}})}})}})});
    return out;
}

}  // namespace ks::testsupport
