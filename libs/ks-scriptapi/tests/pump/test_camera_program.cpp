// Camera programs from camera spline files: plain text passes through, a precompiled chunk is
// run and its Camera calls written down, a chunk that never ends stops at the step budget.
#include <gtest/gtest.h>

#include "ks/scriptapi/runtime/camera_recorder.hpp"
#include "ks/testsupport/lua40_chunk.hpp"

namespace ks::scriptapi {
namespace {

using namespace testsupport::op40;

std::string as_text(const testsupport::ByteVec& v) { return std::string(v.begin(), v.end()); }

TEST(PumpCameraProgram, PrecompiledChunkIsRecorded) {
    testsupport::Lua40Function main;
    main.strings = {"Camera", "MotionSpline_AddSplinePoint", "x"};
    main.numbers = {2.5};
    main.code = {u(GETGLOBAL, 0), u(PUSHSELF, 1), s(PUSHINT, 1), u(PUSHNUM, 0), u(PUSHSTRING, 2), ab(CALL, 0, 0),
                 u(END)};
    auto text = camera_program(as_text(testsupport::write_lua40_chunk(main)));
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, "Camera:MotionSpline_AddSplinePoint( 1 , 2.5 , [[x]] )\n");
}

TEST(PumpCameraProgram, EndlessChunkStopsAtTheBudget) {
    testsupport::Lua40Function main;
    main.code = {s(JMP, -1), u(END)};
    auto text = camera_program(as_text(testsupport::write_lua40_chunk(main)));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), lua::ScriptErrorKind::Limit);
}

TEST(PumpCameraProgram, PlainTextPassesThrough) {
    auto text = camera_program("Camera:Go( \xe9 )");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "Camera:Go( \xc3\xa9 )");
    EXPECT_EQ(*camera_program(""), "");
}

}  // namespace
}  // namespace ks::scriptapi
