// The interface cue table: the system's own one-byte interface cue id (`UiCue`, 0 to 105; 255 no
// cue), each id's name — the retail script constant it stands for — and the sound file it plays by
// default, plus the translation from the retail interface sound numbers that the game's scripts
// use (`kMnuSoundClick` 1, `kMnuSoundError` 2, the `kUiSound` constants 257 to 370). Several ids
// share a file; "dummy_silence.wav" is the install's silent file.
//
// A fixed table: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ks::sound {

struct UiCue {
    static constexpr std::uint8_t kNone = 255;
    static constexpr std::size_t kCount = 106;

    // The id's name and default file; empty for an id the table does not hold.
    static std::string_view name(std::uint8_t id);
    static std::string_view file(std::uint8_t id);
    // The first id whose name equals the name of the retail number, or kNone (also for the ten
    // retail numbers no id stands for).
    static std::uint8_t from_retail(std::uint32_t number);
};

}  // namespace ks::sound
