// LuaString: header and bytes in one allocation; the key hash is computed on first use and
// kept. utf8_lossy decodes bytes the way every message and name is shown: valid UTF-8 passes,
// each maximal invalid sequence becomes one U+FFFD.
#include <cstring>
#include <new>

#include "ks/lua/value.hpp"

namespace ks::lua {

Rc<LuaString> LuaString::make(std::string_view bytes) {
    void* mem = ::operator new(sizeof(LuaString) + bytes.size());
    auto* s = new (mem) LuaString(bytes.size());
    if (!bytes.empty()) std::memcpy(s + 1, bytes.data(), bytes.size());
    return Rc<LuaString>(s);
}

void LuaString::destroy(LuaString* s) noexcept {
    s->~LuaString();
    ::operator delete(static_cast<void*>(s));
}

void LuaString::compute_hash() const {
    // A word-at-a-time multiply/xor hash seeded with the length.
    const auto* p = reinterpret_cast<const unsigned char*>(data());
    std::size_t n = size_;
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ (n * 0xff51afd7ed558ccdULL);
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) tail |= std::uint64_t{p[i]} << (8 * i);
    h = (h ^ tail) * 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    hash_ = h;
    hash_valid_ = true;
}

std::string LuaString::to_utf8_lossy() const {
    return utf8_lossy(view());
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto cont = [&](std::size_t at, unsigned lo, unsigned hi) {
        return at < n && s[at] >= lo && s[at] <= hi;
    };
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (need == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        // The first continuation byte has the lead's special range; the rest 80..BF.
        std::size_t k = 1;
        bool ok = cont(i + 1, lo, hi);
        if (ok) {
            for (k = 2; k <= need; ++k) {
                if (!cont(i + k, 0x80, 0xBF)) {
                    ok = false;
                    break;
                }
            }
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(s + i), need + 1);
            i += need + 1;
        } else {
            out += "\xEF\xBF\xBD";
            i += k;  // the lead and the valid continuation bytes before the fault
        }
    }
    return out;
}

}  // namespace ks::lua
