// The text area of the asset library: retail texts and languages — code pages and their
// conversion to UTF-8 (this header), the game data's text table, the seven languages and the
// speech languages an install has, the debug quoting of texts and the hashing text writer.
//
// Retail text: the code page of each language and the conversion between retail text bytes
// and UTF-8 text, plus the lossy UTF-8 and UTF-16 decoders the retail readers share.
//
// Every retail text is stored in the Windows code page of its language (windows-1250 for
// Polish, windows-1251 for Russian, windows-1252 for the rest and for any unknown id), as the
// single-byte encodings of the WHATWG Encoding Standard map them: all 256 byte values decode.
// A text that starts with a byte-order mark is UTF-8 or UTF-16 instead.
//
// Decoding never fails: malformed UTF-8 or UTF-16 becomes U+FFFD. Encoding answers none when a
// character has no byte. All functions are pure (encode_char_current reads the process-wide
// text language) and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::text {

enum class CodePage : std::uint8_t { Windows1250, Windows1251, Windows1252 };

// Language 5 gives windows-1251, 6 gives windows-1250, every other id windows-1252.
CodePage code_page(std::uint8_t language);

// One byte of a code page as a character (never fails).
char32_t decode_byte(CodePage page, std::uint8_t byte);
// All bytes, one character each, as UTF-8 (zero bytes included).
std::string decode_code_page(Bytes bytes, CodePage page);
// The byte of one character in a code page, or none.
std::optional<std::uint8_t> encode_code_page(char32_t c, CodePage page);

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);
// UTF-8 with every malformed sequence replaced by U+FFFD (maximal subparts, as WHATWG).
std::string decode_utf8_lossy(Bytes bytes);
// UTF-16 in the given byte order; unpaired surrogates and a lone final byte become U+FFFD.
std::string decode_utf16_lossy(Bytes bytes, bool big_endian);

// A retail text field. The byte-order mark is tested first: EF BB BF selects UTF-8 and
// FF FE / FE FF UTF-16 little / big endian; without one the language's code page is used.
// Fields are padded with zeros: a UTF-8 or code-page text ends at its first zero byte, a UTF-16
// text at its first zero code unit (counted from the mark; a lone final zero byte is padding).
std::string decode_retail_bom(Bytes bytes, std::uint8_t language);

// The UTF-8 text in the language's code page, one byte per character; none when a character
// has no byte there or the text is not valid UTF-8. An empty text gives empty bytes.
std::optional<ByteBuf> encode_retail(std::string_view text, std::uint8_t language);

// One character as one byte: c itself below 128; else its byte in the language's code page;
// else, for a language other than 5 and 6, the Latin-1 value of c below 256; else none.
std::optional<std::uint8_t> encode_char(std::uint32_t c, std::uint8_t language);
// encode_char in the current text language (language::text_language), c itself below 128.
std::optional<std::uint8_t> encode_char_current(std::uint32_t c);

// UTF-16LE payloads of the retail saves.
struct Utf16Text {
    std::string text;                  // UTF-8
    std::vector<std::uint16_t> units;  // the code units it was decoded from
    bool replaced = false;             // at least one unpaired surrogate became U+FFFD
};

// The payload's 16-bit little-endian code units; an odd byte count is a parse error
// "utf-16le payload of {} bytes is odd".
Result<std::vector<std::uint16_t>> utf16le_units(Bytes payload);
// The units decoded as UTF-16; unpaired surrogates become U+FFFD and set `replaced`.
Result<Utf16Text> decode_utf16le(Bytes payload);

}  // namespace ks::text
