// Latin-1 to UTF-8: bytes below 0x80 are themselves, every other byte becomes two (0xC2 or 0xC3,
// then the low six bits); one pass, the room for pure ASCII reserved up front.
#include "ks/assets/text/latin1.hpp"

namespace ks::text {

std::string latin1_to_string(Bytes bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace ks::text
