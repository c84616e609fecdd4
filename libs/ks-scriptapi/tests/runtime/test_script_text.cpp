// Script text conversions: Windows-1252 decoding and numbered script files.
#include <gtest/gtest.h>

#include <limits>

#include "ks/lua/numtext.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/scriptapi/runtime/camera_recorder.hpp"
#include "ks/scriptapi/runtime/script_text.hpp"

namespace ks::scriptapi {
namespace {

TEST(ScriptText, Windows1252) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"\x80", "\xE2\x82\xAC"},
        {"\x81", "\xC2\x81"},
        {"\xE9", "\xC3\xA9"},
        {"", ""},
        {"a\x9F"
         "b",
         "a\xC5\xB8"
         "b"},
    };
    for (const auto& c : cases) {
        std::string out = ">";
        cp1252::push_decoded(c.in, out);
        EXPECT_EQ(out, ">" + std::string(c.out));
    }
    EXPECT_EQ(num::format_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(ScriptText, NumberedFiles) {
    const struct {
        std::string_view path;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"script/x12.lua", 12},
        {"script/x+12.lua", 12},
        {"script/x4294967295.lua", 4294967295u},
        {"script/x.lua", std::nullopt},
        {"script/x-1.lua", std::nullopt},
        {"script/x12.LUA", std::nullopt},
        {"script/x+.lua", std::nullopt},
        {"script/x4294967296.lua", std::nullopt},
        {"script/y12.lua", std::nullopt},
        {"script/x1 2.lua", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_file("script/x", c.path), c.want) << c.path;
}

TEST(CameraRecorder, RecordsCallsAsProgramText) {
    lua::LuaState s;
    lua::stdlib::open_lua40(s);
    auto program = std::make_shared<CameraProgramText>();
    s.set_global("Camera", lua::Value::table(camera_recorder_table(program)));
    auto r = s.exec_source("spline",
                           "Camera:MotionSpline_Reset()\n"
                           "Camera:MotionSpline_AddSplinePoint(1, 2.5, 'a')\n"
                           "Camera:MotionSpline_SetSlowDown(0.1, -3, 1e20, nil, {}, 'caf' .. strchar(233))");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(program->text,
              "Camera:MotionSpline_Reset(  )\n"
              "Camera:MotionSpline_AddSplinePoint( 1 , 2.5 , [[a]] )\n"
              "Camera:MotionSpline_SetSlowDown( 0.1 , -3 , 100000000000000000000 , [[]] , [[]] , "
              "[[caf\xC3\xA9]] )\n");
    EXPECT_EQ(camera_argument_text(lua::Value::integer(-7)), "-7");
}

}  // namespace
}  // namespace ks::scriptapi
