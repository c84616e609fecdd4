// Speech lengths for cutscene texts: the play length of a speech MP3, measured from its MPEG
// frame headers without decoding, in tenths of a second (= pump ticks).
//
// SpeechLocator: finds "sound/speech/{name}.mp3" (first "sound/speech/male/" or "female/" for
// the gendered lookups of the player's hero) through the install's script mount and caches the
// answer per (lower-cased name, gendered); 0 means no usable file. Game thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ks/assets/byte_reader.hpp"

namespace ks::scriptapi {

class ScriptMount;

// The length in tenths of a second of the MPEG audio frames in the bytes (after a leading ID3v2
// tag); an incomplete last frame is not counted; 0 without frames.
std::uint64_t speech_tenths(Bytes bytes);

class SpeechLocator {
  public:
    SpeechLocator(std::shared_ptr<const ScriptMount> mount, std::uint8_t gender)
        : mount_(std::move(mount)), gender_(gender) {}

    std::uint64_t speech_length(std::string_view name, bool gendered);

  private:
    std::shared_ptr<const ScriptMount> mount_;
    std::uint8_t gender_ = 0;
    std::map<std::pair<std::string, bool>, std::uint64_t> cache_;
};

}  // namespace ks::scriptapi
