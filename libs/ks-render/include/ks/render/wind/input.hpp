// Input as the program receives it: the 12-byte `InputEvent` (a kind byte, then the payload; the
// 32-bit payload fields at bytes 4 and 8) and the key codes of the game's key table, mapped from
// keys named as the W3C UI Events code and key values.
//
// The window shell reports physical keys as scancodes; `w3c_code_of_scancode` names them (our
// own table), and `key_from_physical` maps the name. Pure functions; any thread.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace ks::render::wind {

enum class InputKind : std::uint8_t {
    Key = 0,
    Wheel = 1,
    CursorMoved = 2,
    MouseDelta = 3,
    CursorLeft = 4,
    MouseButton = 5,
    Focus = 6,
    Char = 7,
};

struct InputEvent {
    InputKind kind = InputKind::Key;
    std::uint8_t b1 = 0, b2 = 0, b3 = 0;
    std::uint32_t w4 = 0, w8 = 0;

    static InputEvent key(std::uint8_t code, std::uint8_t argument, bool pressed) {
        return {InputKind::Key, code, argument, static_cast<std::uint8_t>(pressed ? 1 : 0), 0, 0};
    }
    static InputEvent wheel(float lines) { return {InputKind::Wheel, 0, 0, 0, std::bit_cast<std::uint32_t>(lines), 0}; }
    static InputEvent cursor_moved(float x, float y) {
        return {InputKind::CursorMoved, 0, 0, 0, std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y)};
    }
    static InputEvent mouse_delta(float dx, float dy) {
        return {InputKind::MouseDelta, 0, 0, 0, std::bit_cast<std::uint32_t>(dx), std::bit_cast<std::uint32_t>(dy)};
    }
    static InputEvent cursor_left() { return {InputKind::CursorLeft, 0, 0, 0, 0, 0}; }
    static InputEvent mouse_button(std::uint8_t button, bool pressed) {
        return {InputKind::MouseButton, button, static_cast<std::uint8_t>(pressed ? 1 : 0), 0, 0, 0};
    }
    static InputEvent focus(bool gained) { return {InputKind::Focus, static_cast<std::uint8_t>(gained ? 1 : 0), 0, 0, 0, 0}; }
    static InputEvent character(char32_t c) { return {InputKind::Char, 0, 0, 0, static_cast<std::uint32_t>(c), 0}; }

    float f4() const { return std::bit_cast<float>(w4); }
    float f8() const { return std::bit_cast<float>(w8); }
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};
static_assert(sizeof(InputEvent) == 12);

inline constexpr std::uint8_t kNoKey = 255;
inline constexpr std::uint8_t kKeyDigit = 20;
inline constexpr std::uint8_t kKeyNumpad = 58;

// (key code, argument): the argument is the digit for codes 20 and 58, else 0; (255, 0) for
// keys outside the table.
using KeyCode = std::pair<std::uint8_t, std::uint8_t>;
KeyCode key_from_physical(std::string_view w3c_code);
KeyCode key_from_logical(std::string_view w3c_key);

// The W3C code name of a window-shell scancode ("KeyA", "Numpad7", "ArrowUp", ...); empty when
// the scancode has no name in our table.
std::string_view w3c_code_of_scancode(int scancode);

// Control characters (U+0000 to U+001F and U+007F to U+009F) are not typed text.
inline bool is_control_char(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Decodes one UTF-8 scalar from `text` at `pos` (advancing it); U+FFFD for a malformed sequence.
char32_t next_utf8(std::string_view text, std::size_t& pos);

// The wheel amount in lines: lines as reported, pixels divided by 40.
inline float wheel_lines(float amount, bool in_pixels) {
    return in_pixels ? amount / 40.0f : amount;
}

}  // namespace ks::render::wind
