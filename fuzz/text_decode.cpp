// Fuzzes the text decoders: a retail text field in every language (and an unknown id), the
// UTF-16LE payload decoder, pak name decoding, and encoding the decoded text back.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ks/assets/archive/retail_pak.hpp"
#include "ks/assets/text/text.hpp"
#include "ks/testsupport/bytes.hpp"
#include "seeds.hpp"

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using ks::testsupport::to_bytes;
    return {
        to_bytes("abc"),
        {0x61, 0x62, 0x63, 0x00, 0x78},
        {0xEF, 0xBB, 0xBF, 0x68, 0x69, 0xE2, 0x82, 0xAC},
        {0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0x00},
        {0xFE, 0xFF, 0xD8, 0x00, 0x00, 0x41},
        {0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xB3, 0xE9, 0xFF},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::Bytes bytes(data, size);
    const bool marked =
        (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) ||
        (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)));
    const bool has_zero = std::find(data, data + size, 0) != data + size;
    for (std::uint8_t language = 0; language <= 7; ++language) {
        const std::string decoded = ks::text::decode_retail_bom(bytes, language);
        auto back = ks::text::encode_retail(decoded, language);
        // A plain code-page text encodes back to its own bytes.
        if (!marked && !has_zero && (!back || *back != ks::ByteBuf(data, data + size))) __builtin_trap();
    }
    auto utf16 = ks::text::decode_utf16le(bytes);
    if (utf16 && utf16->units.size() * 2 != size) __builtin_trap();
    (void)ks::RetailPak::decode_name(bytes);
    (void)ks::text::decode_utf8_lossy(bytes);
    return 0;
}
