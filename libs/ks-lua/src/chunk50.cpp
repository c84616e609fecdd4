// Reader of precompiled Lua 5.0 chunks. A small cursor over the bytes reads the primitive
// fields in the chunk's byte order; each failure is a message quoting the chunk name. Source
// names are filled in as records are read: an absent one takes the enclosing function's (the
// chunk name for the main function), and an empty main source becomes the chunk name. Each
// finished record passes the verifier (verify50.cpp) before its parent takes it.
#include "ks/lua/chunk50.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace ks::lua::bc50 {

namespace {

constexpr std::size_t kHeaderSize = 22;

class Reader {
  public:
    Reader(std::string_view name, std::string_view data) : name_(name), data_(data) {}

    ScriptError error(std::string_view what) const {
        return ScriptError::runtime(fmt::format("{} in `{}'", what, name_));
    }
    ScriptError eof() const { return error("unexpected end of file"); }
    std::size_t left() const { return data_.size() - pos_; }
    std::string_view name() const { return name_; }
    void set_swap(bool swap) { swap_ = swap; }

    LuaResult<std::uint8_t> byte() {
        if (left() < 1) return fail(eof());
        return static_cast<std::uint8_t>(data_[pos_++]);
    }
    LuaResult<std::uint32_t> word() {
        if (left() < 4) return fail(eof());
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<std::uint8_t>(data_[pos_ + (swap_ ? i : 3 - i)]);
            v = (v << 8) | b;
        }
        pos_ += 4;
        return v;
    }
    LuaResult<std::int32_t> nonnegative() {
        auto w = word();
        if (!w) return fail(std::move(w.error()));
        const auto v = static_cast<std::int32_t>(*w);
        if (v < 0) return fail(error("bad integer"));
        return v;
    }
    // A count of elements that each take at least one byte.
    LuaResult<std::size_t> count(std::string_view what) {
        auto v = nonnegative();
        if (!v) return fail(std::move(v.error()));
        const auto n = static_cast<std::size_t>(*v);
        if (n > left())
            return fail(ScriptError::runtime(
                fmt::format("unexpected end of file in `{}' ({} count {} exceeds {} bytes left)", name_, what,
                            n, left())));
        return n;
    }
    LuaResult<double> number() {
        if (left() < 8) return fail(eof());
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            const auto b = static_cast<std::uint8_t>(data_[pos_ + (swap_ ? i : 7 - i)]);
            v = (v << 8) | b;
        }
        pos_ += 8;
        return std::bit_cast<double>(v);
    }
    // A string: absent for length 0, else the bytes without their trailing zero.
    LuaResult<std::optional<std::string>> string() {
        auto n = nonnegative();
        if (!n) return fail(std::move(n.error()));
        if (*n == 0) return std::optional<std::string>();
        if (static_cast<std::size_t>(*n) > left()) return fail(eof());
        std::string s(data_.substr(pos_, static_cast<std::size_t>(*n) - 1));
        pos_ += static_cast<std::size_t>(*n);
        return std::optional<std::string>(std::move(s));
    }
    bool at_end() const { return pos_ == data_.size(); }

  private:
    std::string_view name_;
    std::string_view data_;
    std::size_t pos_ = 0;
    bool swap_ = false;
};

#define KS_TRY(var, expr)                                  \
    auto var##_r = (expr);                                 \
    if (!var##_r) return fail(std::move(var##_r.error())); \
    auto var = std::move(*var##_r)

LuaResult<std::shared_ptr<const Proto50>> read_function(Reader& r, const Rc<LuaString>& parent,
                                                        std::size_t depth) {
    if (depth > kMaxNesting) return fail(r.error("function nesting too deep"));
    auto p = std::make_shared<Proto50>();
    KS_TRY(source, r.string());
    p->source = source ? LuaString::make(utf8_lossy(*source)) : parent;
    KS_TRY(line, r.nonnegative());
    p->line_defined = line;
    KS_TRY(nups, r.byte());
    KS_TRY(params, r.byte());
    KS_TRY(vararg, r.byte());
    KS_TRY(stack, r.byte());
    p->nups = nups;
    p->num_params = params;
    p->is_vararg = vararg != 0;
    p->max_stack_size = stack;

    KS_TRY(nlines, r.count("line"));
    p->line_info.reserve(nlines);
    for (std::size_t i = 0; i < nlines; ++i) {
        KS_TRY(l, r.nonnegative());
        p->line_info.push_back(l);
    }
    KS_TRY(nlocals, r.count("local"));
    p->locals.reserve(nlocals);
    for (std::size_t i = 0; i < nlocals; ++i) {
        KS_TRY(name, r.string());
        KS_TRY(start, r.nonnegative());
        KS_TRY(end, r.nonnegative());
        p->locals.push_back({name ? utf8_lossy(*name) : std::string(), start, end});
    }
    KS_TRY(nupnames, r.count("upvalue"));
    if (nupnames != 0 && nupnames != p->nups)
        return fail(ScriptError::runtime(
            fmt::format("bad nupvalues in `{}': read {}; expected {}", r.name(), nupnames, p->nups)));
    p->upvalue_names.reserve(nupnames);
    for (std::size_t i = 0; i < nupnames; ++i) {
        KS_TRY(name, r.string());
        p->upvalue_names.push_back(name ? utf8_lossy(*name) : std::string());
    }
    KS_TRY(nconst, r.count("constant"));
    p->constants.reserve(nconst);
    for (std::size_t i = 0; i < nconst; ++i) {
        KS_TRY(type, r.byte());
        if (type == 0) {
            p->constants.emplace_back();
        } else if (type == 3) {
            KS_TRY(x, r.number());
            p->constants.push_back(Value::number(x));
        } else if (type == 4) {
            KS_TRY(s, r.string());
            p->constants.push_back(s ? Value::from_bytes(*s) : Value());
        } else {
            return fail(r.error(fmt::format("bad constant type ({})", type)));
        }
    }
    KS_TRY(nprotos, r.count("nested function"));
    p->protos.reserve(nprotos);
    for (std::size_t i = 0; i < nprotos; ++i) {
        KS_TRY(child, read_function(r, p->source, depth + 1));
        p->protos.push_back(std::move(child));
    }
    KS_TRY(ncode, r.count("instruction"));
    p->code.reserve(ncode);
    for (std::size_t i = 0; i < ncode; ++i) {
        KS_TRY(w, r.word());
        p->code.push_back(w);
    }
    if (auto v = detail::verify_record(*p, r.name()); !v) return fail(std::move(v.error()));
    return std::shared_ptr<const Proto50>(std::move(p));
}

// Gives empty sources the parent's (the chunk name at the top), copying the records that change.
std::shared_ptr<const Proto50> fill_source_names(std::shared_ptr<const Proto50> p,
                                                 const Rc<LuaString>& parent) {
    bool change = p->source->size() == 0;
    auto copy = std::make_shared<Proto50>(*p);
    if (change) copy->source = parent;
    for (auto& child : copy->protos) {
        auto filled = fill_source_names(child, copy->source);
        change = change || filled != child;
        child = std::move(filled);
    }
    if (!change) return p;
    return copy;
}

std::int64_t truncate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);
}

}  // namespace

bool has_signature(std::string_view data) {
    return data.size() >= 4 && data.substr(0, 4) == std::string_view("\x1bLua", 4);
}

LuaResult<std::shared_ptr<const Proto50>> load_chunk(std::string_view chunk_name, std::string_view data) {
    Reader r(chunk_name, data);
    if (data.size() < 4) return fail(r.eof());
    if (!has_signature(data)) return fail(r.error("bad signature"));
    (void)r.word();
    KS_TRY(version, r.byte());
    if (version != 0x50)
        return fail(
            ScriptError::runtime(fmt::format("`{}' too {}:\n  read version {}.{}; expected 5.0", chunk_name,
                                             version < 0x50 ? "old" : "new", version >> 4, version & 15)));
    KS_TRY(order, r.byte());
    if (order > 1)
        return fail(ScriptError::runtime(fmt::format("`{}' has no byte order flag ({})", chunk_name, order)));
    r.set_swap(order != 1);
    static constexpr std::pair<std::string_view, std::uint8_t> kSizes[] = {
        {"int", 4}, {"size_t", 4}, {"Instruction", 4}, {"OP", 6},
        {"A", 8},   {"B", 9},      {"C", 9},           {"number", 8}};
    for (const auto& [field, expected] : kSizes) {
        KS_TRY(found, r.byte());
        if (found != expected)
            return fail(ScriptError::runtime(
                fmt::format("virtual machine mismatch in `{}':\n  size of {} is {} but read {}", chunk_name,
                            field, expected, found)));
    }
    KS_TRY(test, r.number());
    if (truncate(test) != 31415926) return fail(r.error("unknown number format"));
    const Rc<LuaString> name = LuaString::make(utf8_lossy(chunk_name));
    KS_TRY(main, read_function(r, name, 0));
    if (!r.at_end())
        return fail(
            ScriptError::runtime(fmt::format("`{}' apparently contains more than one chunk", chunk_name)));
    static_assert(kHeaderSize == 22);
    return fill_source_names(std::move(main), name);
}

}  // namespace ks::lua::bc50
