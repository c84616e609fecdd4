// The seven retail languages and the process-wide language state of the game program.
//
// The table is constant. The state (install, text and speech language, and the masks of
// languages with texts, with speech and with loaded code-page tables) lives for the whole
// process. The shell writes it once at start-up on the event-loop thread, in this order:
// install language, text mask, speech mask, loaded code pages, then text and speech language.
// Later only the text and speech languages change (when settings are applied again).
// Every function may be called from any thread: all values are atomics.
//
// Bit n of a mask stands for language id n; every bit test uses bit min(id, 31).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ks::language {

// One fixed language. `builtin` languages can always be shown; the others only once their
// code-page tables are loaded (see `renderable`).
struct Language {
    std::string_view code;  // three ASCII letters
    std::string_view name;  // display name, UTF-8
    std::uint8_t id = 0;
    bool builtin = false;
};

inline constexpr std::uint8_t kCount = 7;

// The table in id order: ger, eng, fra, spa, ita, rus, pol.
extern const std::array<Language, kCount> kLanguages;

// The table row of an id; none above 6.
std::optional<Language> entry(std::uint8_t id);

// The bit of an id in a mask: bit min(id, 31).
constexpr std::uint32_t mask_bit(std::uint32_t id) {
    return 1u << (id < 31 ? id : 31);
}

std::uint8_t install_language();
// Stores the id unchanged (no range check).
void set_install_language(std::uint8_t id);

std::uint8_t text_language();
std::uint8_t speech_language();
// An id above 6 is refused (false, nothing stored); otherwise the id is exchanged in and the
// answer is whether it differed from the old one.
bool set_text_language(std::uint8_t id);
bool set_speech_language(std::uint8_t id);

// Store the mask with the install language's bit (install language modulo 32) added, so set
// the install language first.
void set_text_mask(std::uint32_t mask);
void set_speech_mask(std::uint32_t mask);
std::uint32_t text_mask();
std::uint32_t speech_mask();
// Stores the mask unchanged.
void set_loaded_code_pages(std::uint32_t mask);
std::uint32_t loaded_code_pages();

bool text_available(std::uint8_t id);
bool speech_available(std::uint8_t id);
// True for a builtin language 0..6; otherwise the id's bit in the loaded-code-pages mask.
bool renderable(std::uint8_t id);
// The id's text-mask bit is set and the language is renderable.
bool usable_text_language(std::uint8_t id);

}  // namespace ks::language
