// Key mapping and the input record: the W3C code and key tables, our scancode names, typed text.
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include "ks/render/wind/input.hpp"

namespace ks::render::wind {
namespace {

TEST(WindInput, PhysicalKeysMapByPosition) {
    const struct {
        const char* code;
        KeyCode key;
    } rows[] = {
        {"KeyW", {4, 0}},       {"KeyA", {5, 0}},        {"KeyZ", {48, 0}},      {"KeyB", {30, 0}},
        {"Digit0", {20, 0}},    {"Digit9", {20, 9}},     {"Numpad7", {58, 7}},   {"NumpadEnter", {18, 0}},
        {"Enter", {18, 0}},     {"AltRight", {24, 0}},   {"ControlLeft", {22, 0}}, {"ShiftRight", {21, 0}},
        {"Space", {14, 0}},     {"F5", {15, 0}},         {"F6", {53, 0}},        {"F12", {57, 0}},
        {"Pause", {29, 0}},     {"ArrowRight", {3, 0}},  {"Minus", {255, 0}},    {"Keya", {255, 0}},
        {"F13", {255, 0}},      {"Numpad", {255, 0}},
    };
    for (const auto& row : rows) EXPECT_EQ(key_from_physical(row.code), row.key) << row.code;
}

TEST(WindInput, LogicalKeysMapByName) {
    EXPECT_EQ(key_from_logical("Shift"), (KeyCode{21, 0}));
    EXPECT_EQ(key_from_logical(" "), (KeyCode{14, 0}));
    EXPECT_EQ(key_from_logical("Q"), (KeyCode{8, 0}));
    EXPECT_EQ(key_from_logical("q"), (KeyCode{8, 0}));
    EXPECT_EQ(key_from_logical("7"), (KeyCode{20, 7}));
    EXPECT_EQ(key_from_logical("qq"), (KeyCode{255, 0}));
    EXPECT_EQ(key_from_logical("\xc3\xa9"), (KeyCode{255, 0}));  // é
    EXPECT_EQ(key_from_logical("ShiftLeft"), (KeyCode{255, 0}));
}

TEST(WindInput, ScancodesCarryTheirCodeNames) {
    EXPECT_EQ(w3c_code_of_scancode(SDL_SCANCODE_KP_7), "Numpad7");
    EXPECT_EQ(key_from_physical(w3c_code_of_scancode(SDL_SCANCODE_KP_7)), (KeyCode{58, 7}));
    EXPECT_EQ(w3c_code_of_scancode(SDL_SCANCODE_0), "Digit0");
    EXPECT_EQ(w3c_code_of_scancode(SDL_SCANCODE_Q), "KeyQ");
    EXPECT_EQ(w3c_code_of_scancode(SDL_SCANCODE_KP_ENTER), "NumpadEnter");
    EXPECT_EQ(w3c_code_of_scancode(SDL_SCANCODE_RALT), "AltRight");
    EXPECT_TRUE(w3c_code_of_scancode(SDL_SCANCODE_APPLICATION).empty());
}

TEST(WindInput, TheRecordIsTwelveBytesWithItsPayload) {
    const auto moved = InputEvent::cursor_moved(12.5f, -3.0f);
    EXPECT_EQ(moved.kind, InputKind::CursorMoved);
    EXPECT_EQ(moved.f4(), 12.5f);
    EXPECT_EQ(moved.f8(), -3.0f);
    const auto key = InputEvent::key(58, 7, true);
    EXPECT_EQ(key.b1, 58);
    EXPECT_EQ(key.b2, 7);
    EXPECT_EQ(key.b3, 1);
    EXPECT_EQ(InputEvent::character(U'\u00e9').w4, 0xE9u);
    EXPECT_EQ(wheel_lines(80.0f, true), 2.0f);
    EXPECT_EQ(wheel_lines(-1.0f, false), -1.0f);
}

TEST(WindInput, TypedTextSkipsControlCharacters) {
    for (char32_t c : {U'\0', U'\x1f', U'\x7f', U'\x9f'}) EXPECT_TRUE(is_control_char(c));
    for (char32_t c : {U' ', U'a', U'\xa0', U'\u20ac'}) EXPECT_FALSE(is_control_char(c));
    const std::string_view text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3";
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < text.size();) out.push_back(next_utf8(text, pos));
    EXPECT_EQ(out, (std::vector<char32_t>{U'a', U'\u00e9', U'\u20ac', U'\U0001F600', U'\uFFFD'}));
}

}  // namespace
}  // namespace ks::render::wind
