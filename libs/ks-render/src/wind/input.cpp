// Key mapping: one table of named keys (W3C code and key names share them for the non-character
// keys), the letters by their own table, digits by position; and our table from the window
// shell's scancodes to W3C code names.
#include "ks/render/wind/input.hpp"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace ks::render::wind {

namespace {

struct Named {
    std::string_view name;
    std::uint8_t code;
};

// Named keys shared by the code and key tables (the key table names modifiers without side).
constexpr Named kNamed[] = {
    {"ArrowUp", 0},    {"ArrowDown", 1}, {"ArrowLeft", 2}, {"ArrowRight", 3}, {"PageUp", 11},  {"PageDown", 12},
    {"Escape", 13},    {"Enter", 18},    {"Backspace", 19}, {"Insert", 23},   {"Tab", 25},     {"Home", 26},
    {"End", 27},       {"Delete", 28},   {"Pause", 29},     {"F1", 49},       {"F2", 50},      {"F3", 51},
    {"F4", 52},        {"F5", 15},       {"F6", 53},        {"F7", 54},       {"F8", 55},      {"F9", 16},
    {"F10", 17},       {"F11", 56},      {"F12", 57},
};

// Key codes of the letters a to z.
constexpr std::array<std::uint8_t, 26> kLetters = {
    5,  30, 31, 7,  9,  32, 33, 34, 10, 35, 36, 37, 38,  // a..m
    39, 40, 41, 8,  42, 6,  43, 44, 45, 4,  46, 47, 48,  // n..z
};

std::optional<std::uint8_t> named(std::string_view name) {
    for (const auto& n : kNamed)
        if (n.name == name) return n.code;
    return std::nullopt;
}

}  // namespace

KeyCode key_from_physical(std::string_view c) {
    if (c.size() == 4 && c.substr(0, 3) == "Key" && c[3] >= 'A' && c[3] <= 'Z') return {kLetters[c[3] - 'A'], 0};
    if (c.size() == 6 && c.substr(0, 5) == "Digit" && c[5] >= '0' && c[5] <= '9')
        return {kKeyDigit, static_cast<std::uint8_t>(c[5] - '0')};
    if (c.size() == 7 && c.substr(0, 6) == "Numpad" && c[6] >= '0' && c[6] <= '9')
        return {kKeyNumpad, static_cast<std::uint8_t>(c[6] - '0')};
    if (c == "NumpadEnter") return {18, 0};
    if (c == "AltLeft" || c == "AltRight") return {24, 0};
    if (c == "ControlLeft" || c == "ControlRight") return {22, 0};
    if (c == "ShiftLeft" || c == "ShiftRight") return {21, 0};
    if (c == "Space") return {14, 0};
    if (auto code = named(c)) return {*code, 0};
    return {kNoKey, 0};
}

KeyCode key_from_logical(std::string_view k) {
    if (k == "Alt") return {24, 0};
    if (k == "Control") return {22, 0};
    if (k == "Shift") return {21, 0};
    if (k == " ") return {14, 0};
    if (auto code = named(k)) return {*code, 0};
    if (k.size() == 1) {
        char ch = k[0];
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch >= 'a' && ch <= 'z') return {kLetters[ch - 'a'], 0};
        if (ch >= '0' && ch <= '9') return {kKeyDigit, static_cast<std::uint8_t>(ch - '0')};
    }
    return {kNoKey, 0};
}

std::string_view w3c_code_of_scancode(int s) {
    static constexpr std::string_view kLettersNames[] = {
        "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK", "KeyL", "KeyM",
        "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
    static constexpr std::string_view kDigits[] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                                                   "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
    static constexpr std::string_view kPad[] = {"Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5",
                                                "Numpad6", "Numpad7", "Numpad8", "Numpad9", "Numpad0"};
    static constexpr std::string_view kF[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                              "F7", "F8", "F9", "F10", "F11", "F12"};
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return kLettersNames[s - SDL_SCANCODE_A];
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return kDigits[s - SDL_SCANCODE_1];
    if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_0) return kPad[s - SDL_SCANCODE_KP_1];
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return kF[s - SDL_SCANCODE_F1];
    switch (s) {
        case SDL_SCANCODE_RETURN: return "Enter";
        case SDL_SCANCODE_KP_ENTER: return "NumpadEnter";
        case SDL_SCANCODE_ESCAPE: return "Escape";
        case SDL_SCANCODE_BACKSPACE: return "Backspace";
        case SDL_SCANCODE_TAB: return "Tab";
        case SDL_SCANCODE_SPACE: return "Space";
        case SDL_SCANCODE_PAUSE: return "Pause";
        case SDL_SCANCODE_INSERT: return "Insert";
        case SDL_SCANCODE_HOME: return "Home";
        case SDL_SCANCODE_PAGEUP: return "PageUp";
        case SDL_SCANCODE_DELETE: return "Delete";
        case SDL_SCANCODE_END: return "End";
        case SDL_SCANCODE_PAGEDOWN: return "PageDown";
        case SDL_SCANCODE_RIGHT: return "ArrowRight";
        case SDL_SCANCODE_LEFT: return "ArrowLeft";
        case SDL_SCANCODE_DOWN: return "ArrowDown";
        case SDL_SCANCODE_UP: return "ArrowUp";
        case SDL_SCANCODE_LCTRL: return "ControlLeft";
        case SDL_SCANCODE_RCTRL: return "ControlRight";
        case SDL_SCANCODE_LSHIFT: return "ShiftLeft";
        case SDL_SCANCODE_RSHIFT: return "ShiftRight";
        case SDL_SCANCODE_LALT: return "AltLeft";
        case SDL_SCANCODE_RALT: return "AltRight";
        case SDL_SCANCODE_MINUS: return "Minus";
        case SDL_SCANCODE_EQUALS: return "Equal";
        case SDL_SCANCODE_COMMA: return "Comma";
        case SDL_SCANCODE_PERIOD: return "Period";
        case SDL_SCANCODE_SLASH: return "Slash";
        case SDL_SCANCODE_SEMICOLON: return "Semicolon";
        case SDL_SCANCODE_APOSTROPHE: return "Quote";
        case SDL_SCANCODE_GRAVE: return "Backquote";
        case SDL_SCANCODE_LEFTBRACKET: return "BracketLeft";
        case SDL_SCANCODE_RIGHTBRACKET: return "BracketRight";
        case SDL_SCANCODE_BACKSLASH: return "Backslash";
        case SDL_SCANCODE_CAPSLOCK: return "CapsLock";
        case SDL_SCANCODE_NUMLOCKCLEAR: return "NumLock";
        case SDL_SCANCODE_KP_PERIOD: return "NumpadDecimal";
        case SDL_SCANCODE_KP_PLUS: return "NumpadAdd";
        case SDL_SCANCODE_KP_MINUS: return "NumpadSubtract";
        case SDL_SCANCODE_KP_MULTIPLY: return "NumpadMultiply";
        case SDL_SCANCODE_KP_DIVIDE: return "NumpadDivide";
        default: return {};
    }
}

char32_t next_utf8(std::string_view t, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
    const unsigned char b0 = byte(pos);
    int extra = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        ++pos;
        return U'\uFFFD';
    }
    if (pos + extra >= t.size()) {
        pos = t.size();
        return U'\uFFFD';
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            pos += i;
            return U'\uFFFD';
        }
        c = (c << 6) | (b & 0x3F);
    }
    pos += extra + 1;
    return c;
}

}  // namespace ks::render::wind
