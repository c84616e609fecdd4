// Latin-1 text: retail script and data strings (sound file names, cue and track names, script
// strings handed to native functions) that are ISO-8859-1, turned into UTF-8 so that they can be
// compared with and stored beside the system's own texts. True ISO-8859-1: every byte is the
// character of the same number (0x80 is U+0080, not the euro sign of windows-1252). Never fails;
// a pure function for any thread.
#pragma once

#include <string>

#include "ks/assets/byte_reader.hpp"

namespace ks::text {

std::string latin1_to_string(Bytes bytes);

}  // namespace ks::text
