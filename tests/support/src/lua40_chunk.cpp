// Writer of precompiled Lua 4.0 chunks: the 21-byte header, then the main function record,
// fields in the chunk's byte order.
#include <cstring>

#include "ks/testsupport/lua40_chunk.hpp"

namespace ks::testsupport {

namespace {

struct Out {
    ByteVec bytes;
    bool big = false;
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u32(std::uint32_t v) {
        std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        if (big) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void number(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        if (big)
            for (int i = 0; i < 4; ++i) std::swap(b[i], b[7 - i]);
        bytes.insert(bytes.end(), b, b + 8);
    }
    void string(const std::optional<std::string>& s) {
        if (!s) {
            u32(0);
            return;
        }
        u32(static_cast<std::uint32_t>(s->size() + 1));
        bytes.insert(bytes.end(), s->begin(), s->end());
        bytes.push_back(0);
    }
    void function(const Lua40Function& f) {
        string(f.source);
        i32(f.line_defined);
        i32(f.num_params);
        u8(f.is_vararg ? 1 : 0);
        i32(f.max_stack);
        u32(static_cast<std::uint32_t>(f.locals.size()));
        for (const auto& l : f.locals) {
            string(l.name);
            i32(l.startpc);
            i32(l.endpc);
        }
        u32(static_cast<std::uint32_t>(f.lines.size()));
        for (auto l : f.lines) i32(l);
        u32(static_cast<std::uint32_t>(f.strings.size()));
        for (const auto& s : f.strings) string(s);
        u32(static_cast<std::uint32_t>(f.numbers.size()));
        for (auto n : f.numbers) number(n);
        u32(static_cast<std::uint32_t>(f.protos.size()));
        for (const auto& p : f.protos) function(p);
        u32(static_cast<std::uint32_t>(f.code.size()));
        for (auto c : f.code) u32(c);
    }
};

}  // namespace

ByteVec write_lua40_chunk(const Lua40Function& main, const Lua40Header& header) {
    Out o;
    o.big = header.big_endian;
    for (char c : std::string_view("\x1bLua")) o.u8(static_cast<std::uint8_t>(c));
    o.u8(header.version);
    o.u8(header.big_endian ? 0 : 1);
    for (auto s : header.sizes) o.u8(s);
    o.number(header.test_number);
    o.function(main);
    return std::move(o.bytes);
}

}  // namespace ks::testsupport
