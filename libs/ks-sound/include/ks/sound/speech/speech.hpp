// The speech area of the sound library: the speech language file. The retail install records the
// language of its speech recordings in "sound/speech/langid.lua" as an assignment of a language
// index (0 ger, 1 eng, 2 fra, 3 spa, 4 ita, 5 rus, 6 pol) to `ClientLanguage`. The file is not run
// as a script: the assignment is found in the text and its number read. Start-up reads it and,
// when it fails, takes English. Pure functions over the read-only Vfs; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "ks/assets/archive/vfs.hpp"
#include "ks/audio/error_report.hpp"

namespace ks::sound::langid {

inline constexpr std::string_view kPath = "sound/speech/langid.lua";
// The largest file, and the largest text after decoding, that is accepted.
inline constexpr std::size_t kMaxBytes = 65536;

// Reads kPath: a read failure gains the line "langid: read sound/speech/langid.lua"; a file of
// more than 65536 bytes is refused (limit) before it is parsed; the bytes are decoded as UTF-8
// with invalid sequences replaced, then parsed.
Result<std::uint8_t> read(const Vfs& vfs);

// The index of the first `ClientLanguage` assignment: the first "=" after the word, white space,
// then decimal digits (leading zeros allowed). Refusals: "langid: no `ClientLanguage` assignment",
// "langid: `ClientLanguage` has no `=`", "langid: `ClientLanguage` is not a decimal index",
// "langid: index overflows" (limit, 256 or more), an index above 6 naming the number, and a text of
// more than 65536 bytes (limit).
Result<std::uint8_t> parse(std::string_view text);

}  // namespace ks::sound::langid
