// Precompiled Lua 5.0 chunks for tests: the 22-byte header, then the main function record,
// every multi-byte field in the header's byte order.
#include "ks/testsupport/lua50_chunk.hpp"

#include <bit>

namespace ks::testsupport {

namespace {

class Writer {
  public:
    explicit Writer(bool big) : big_(big) {}
    void byte(std::uint8_t b) { out_.u8(b); }
    void word(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.u8(static_cast<std::uint8_t>(v >> (8 * (big_ ? 3 - i : i))));
    }
    void number(double d) {
        const auto v = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 8; ++i) out_.u8(static_cast<std::uint8_t>(v >> (8 * (big_ ? 7 - i : i))));
    }
    void string(const std::optional<std::string>& s) {
        if (!s) {
            word(0);
            return;
        }
        word(static_cast<std::uint32_t>(s->size() + 1));
        out_.text(*s);
        out_.u8(0);
    }
    void function(const Lua50Function& f) {
        string(f.source);
        word(static_cast<std::uint32_t>(f.line_defined));
        byte(f.nups);
        byte(f.num_params);
        byte(f.is_vararg ? 1 : 0);
        byte(f.max_stack);
        word(static_cast<std::uint32_t>(f.lines.size()));
        for (auto l : f.lines) word(static_cast<std::uint32_t>(l));
        word(static_cast<std::uint32_t>(f.locals.size()));
        for (const auto& l : f.locals) {
            string(l.name);
            word(static_cast<std::uint32_t>(l.startpc));
            word(static_cast<std::uint32_t>(l.endpc));
        }
        word(static_cast<std::uint32_t>(f.upvalue_names.size()));
        for (const auto& n : f.upvalue_names) string(n);
        word(static_cast<std::uint32_t>(f.constants.size()));
        for (const auto& c : f.constants) {
            if (std::holds_alternative<std::monostate>(c)) {
                byte(0);
            } else if (const auto* d = std::get_if<double>(&c)) {
                byte(3);
                number(*d);
            } else if (const auto* s = std::get_if<std::optional<std::string>>(&c)) {
                byte(4);
                string(*s);
            } else {
                byte(std::get<Lua50RawConstant>(c).type);
            }
        }
        word(static_cast<std::uint32_t>(f.protos.size()));
        for (const auto& p : f.protos) function(p);
        word(static_cast<std::uint32_t>(f.code.size()));
        for (auto w : f.code) word(w);
    }
    ByteWriter& out() { return out_; }

  private:
    bool big_;
    ByteWriter out_;
};

}  // namespace

ByteVec write_lua50_chunk(const Lua50Function& main, const Lua50Header& header) {
    Writer w(header.byte_order == 0);
    w.out().text("\x1bLua");
    w.byte(header.version);
    w.byte(header.byte_order);
    for (auto s : header.sizes) w.byte(s);
    w.number(header.test_number);
    w.function(main);
    return w.out().take();
}

std::uint32_t lua50_abc(std::uint8_t op, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return (op & 0x3fu) | ((c & 0x1ffu) << 6) | ((b & 0x1ffu) << 15) | ((a & 0xffu) << 24);
}

std::uint32_t lua50_abx(std::uint8_t op, std::uint32_t a, std::uint32_t bx) {
    return (op & 0x3fu) | ((bx & 0x3ffffu) << 6) | ((a & 0xffu) << 24);
}

std::uint32_t lua50_asbx(std::uint8_t op, std::uint32_t a, std::int32_t sbx) {
    return lua50_abx(op, a, static_cast<std::uint32_t>(sbx + 131071));
}

}  // namespace ks::testsupport
