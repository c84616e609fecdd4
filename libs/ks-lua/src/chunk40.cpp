// Loader of precompiled Lua 4.0 chunks.
//
// Strategy: one cursor (ChunkReader) walks the bytes; every primitive read checks the bytes
// left first, and every count is checked against the bytes left before a vector is reserved,
// so truncated or hostile chunks fail with a message naming the chunk instead of allocating
// or reading out of bounds. Function records nest recursively up to a fixed depth.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "ks/lua/chunk40.hpp"

namespace ks::lua {

namespace {

struct ChunkReader {
    std::string name;
    std::string_view data;
    std::size_t pos = 0;
    bool swap = false;

    std::size_t left() const { return data.size() - pos; }
    ScriptError eof() const {
        return ScriptError::runtime(fmt::format("unexpected end of file in `{}'", name));
    }

    LuaResult<std::uint8_t> read_byte() {
        if (pos >= data.size()) return fail(eof());
        return static_cast<std::uint8_t>(data[pos++]);
    }
    template <std::size_t N>
    LuaResult<std::array<std::uint8_t, N>> read_raw() {
        if (left() < N) return fail(eof());
        std::array<std::uint8_t, N> b;
        std::memcpy(b.data(), data.data() + pos, N);
        pos += N;
        if (swap) std::reverse(b.begin(), b.end());
        return b;
    }
    LuaResult<std::uint32_t> read_int() {
        auto b = read_raw<4>();
        if (!b) return fail(std::move(b.error()));
        return static_cast<std::uint32_t>((*b)[0]) | static_cast<std::uint32_t>((*b)[1]) << 8 |
               static_cast<std::uint32_t>((*b)[2]) << 16 | static_cast<std::uint32_t>((*b)[3]) << 24;
    }
    LuaResult<double> read_number() {
        auto b = read_raw<8>();
        if (!b) return fail(std::move(b.error()));
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = bits << 8 | (*b)[static_cast<std::size_t>(i)];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    LuaResult<std::uint32_t> read_count(const char* what) {
        auto n = read_int();
        if (!n) return n;
        if (*n > left())
            return fail(ScriptError::runtime(
                fmt::format("unexpected end of file in `{}' ({} count {} exceeds {} bytes left)", name, what,
                            *n, left())));
        return n;
    }
    LuaResult<std::optional<std::string>> read_string() {
        auto n = read_int();
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return std::optional<std::string>();
        if (*n > left()) return fail(eof());
        std::string s(data.substr(pos, *n));
        pos += *n;
        if (!s.empty() && s.back() == '\0') s.pop_back();
        return std::optional<std::string>(std::move(s));
    }
};

LuaResult<BinaryProto40> load_function(ChunkReader& r, std::size_t depth) {
    if (depth > bytecode::kMaxNesting)
        return fail(ScriptError::runtime(fmt::format("function nesting too deep in `{}'", r.name)));
    BinaryProto40 p;
#define KS_TRY(var, expr) \
    auto var = (expr);    \
    if (!var) return fail(std::move(var.error()));
    KS_TRY(source, r.read_string());
    p.source = std::move(*source);
    KS_TRY(line, r.read_int());
    p.line_defined = static_cast<std::int32_t>(*line);
    KS_TRY(params, r.read_int());
    p.num_params = static_cast<std::int32_t>(*params);
    KS_TRY(vararg, r.read_byte());
    p.is_vararg = *vararg != 0;
    KS_TRY(stack, r.read_int());
    p.max_stack_size = static_cast<std::int32_t>(*stack);

    KS_TRY(nlocals, r.read_count("local"));
    p.locals.reserve(*nlocals);
    for (std::uint32_t i = 0; i < *nlocals; ++i) {
        LocalVar40 lv;
        KS_TRY(name, r.read_string());
        lv.name = std::move(*name);
        KS_TRY(s, r.read_int());
        KS_TRY(e, r.read_int());
        lv.startpc = static_cast<std::int32_t>(*s);
        lv.endpc = static_cast<std::int32_t>(*e);
        p.locals.push_back(std::move(lv));
    }
    KS_TRY(nlines, r.read_count("line"));
    p.line_info.reserve(*nlines);
    for (std::uint32_t i = 0; i < *nlines; ++i) {
        KS_TRY(v, r.read_int());
        p.line_info.push_back(static_cast<std::int32_t>(*v));
    }
    KS_TRY(nstrings, r.read_count("string constant"));
    p.string_constants.reserve(*nstrings);
    for (std::uint32_t i = 0; i < *nstrings; ++i) {
        KS_TRY(s, r.read_string());
        p.string_constants.push_back(std::move(*s));
    }
    KS_TRY(nnumbers, r.read_count("number constant"));
    p.number_constants.reserve(*nnumbers);
    for (std::uint32_t i = 0; i < *nnumbers; ++i) {
        KS_TRY(v, r.read_number());
        p.number_constants.push_back(*v);
    }
    KS_TRY(nprotos, r.read_count("nested function"));
    p.protos.reserve(*nprotos);
    for (std::uint32_t i = 0; i < *nprotos; ++i) {
        KS_TRY(child, load_function(r, depth + 1));
        p.protos.push_back(std::make_shared<const BinaryProto40>(std::move(*child)));
    }
    KS_TRY(ncode, r.read_count("instruction"));
    p.code.reserve(*ncode);
    for (std::uint32_t i = 0; i < *ncode; ++i) {
        KS_TRY(v, r.read_int());
        p.code.push_back(*v);
    }
#undef KS_TRY
    if (p.code.empty() || (p.code.back() & 0x3F) != 0)
        return fail(ScriptError::runtime(fmt::format("bad code in `{}'", r.name)));
    p.constant_values = bytecode::string_constant_values(p.string_constants);
    p.constant_names = bytecode::lossy_string_values(p.string_constants);
    p.source_text = LuaString::make(p.source ? utf8_lossy(*p.source) : std::string());
    return p;
}

std::int64_t truncate_test_number(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace

Value BinaryProto40::constant_value(std::uint64_t k) const {
    if (k < constant_values.size()) return constant_values[k];
    if (k < string_constants.size() && string_constants[k]) return Value::from_bytes(*string_constants[k]);
    return Value();
}

Value BinaryProto40::global_name(std::uint64_t k) const {
    if (k < constant_names.size()) return constant_names[k];
    if (k < string_constants.size() && string_constants[k])
        return Value::from_bytes(utf8_lossy(*string_constants[k]));
    return Value::from_bytes("");
}

namespace bytecode {

std::vector<Value> string_constant_values(const std::vector<std::optional<std::string>>& constants) {
    std::vector<Value> out;
    out.reserve(constants.size());
    for (const auto& c : constants) out.push_back(c ? Value::from_bytes(*c) : Value());
    return out;
}

std::vector<Value> lossy_string_values(const std::vector<std::optional<std::string>>& constants) {
    std::vector<Value> out;
    out.reserve(constants.size());
    for (const auto& c : constants) out.push_back(Value::from_bytes(c ? utf8_lossy(*c) : std::string()));
    return out;
}

LuaResult<BinaryProto40> load_chunk(std::string_view chunk_name, std::string_view data) {
    ChunkReader r{std::string(chunk_name), data};
    const std::string& name = r.name;
    if (data.size() < 4) return fail(r.eof());
    if (data.substr(0, 4) != "\x1bLua")
        return fail(ScriptError::runtime(fmt::format("bad signature in `{}'", name)));
    r.pos = 4;
    auto version = r.read_byte();
    if (!version) return fail(std::move(version.error()));
    if (*version != 0x40) {
        bool newer = *version > 0x40;
        return fail(ScriptError::runtime(fmt::format("`{}' {}:\n  read version {}.{}; expected at {} 4.0",
                                                     name, newer ? "too new" : "too old", *version >> 4,
                                                     *version & 15, newer ? "most" : "least")));
    }
    auto order = r.read_byte();
    if (!order) return fail(std::move(order.error()));
    r.swap = *order != 1;
    static constexpr struct {
        const char* name;
        std::uint8_t expected;
    } kSizes[] = {{"int", 4},     {"size_t", 4}, {"Instruction", 4}, {"SIZE_INSTRUCTION", 32},
                  {"SIZE_OP", 6}, {"SIZE_B", 9}, {"Number", 8}};
    for (const auto& s : kSizes) {
        auto b = r.read_byte();
        if (!b) return fail(std::move(b.error()));
        if (*b != s.expected)
            return fail(ScriptError::runtime(fmt::format(
                "virtual machine mismatch in `{}':\n  {} is {} but read {}", name, s.name, s.expected, *b)));
    }
    auto test = r.read_number();
    if (!test) return fail(std::move(test.error()));
    if (truncate_test_number(*test) != 314159265)
        return fail(ScriptError::runtime(fmt::format("unknown number format in `{}'", name)));
    auto main = load_function(r, 0);
    if (!main) return main;
    if (r.pos != data.size())
        return fail(ScriptError::runtime(fmt::format("`{}' apparently contains more than one chunk", name)));
    return main;
}

Value make_function(BinaryProto40 main) {
    auto proto = std::make_shared<const BinaryProto40>(std::move(main));
    return Value::function(Rc<NativeFunction>(new BytecodeClosure40({}, std::move(proto))));
}

}  // namespace bytecode

}  // namespace ks::lua
