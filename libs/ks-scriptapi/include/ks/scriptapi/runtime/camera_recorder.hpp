// The camera-program recorder: the functions of the `Camera` table that the cutscene side
// installs in the throw-away state in which it runs a camera-spline script. Each records its
// call as one line of camera-program text instead of moving a camera:
//     Camera:{name}( {arg} , {arg} )
// Floats are written as the shortest decimal that reads back as the same number (never in
// exponent form, no decimal point when whole), integers in decimal, any other value as
// "[[" + its text (its bytes taken as ISO-8859-1) + "]]", or "[[]]" without a text form. The
// first argument (the Camera table of a colon call) is dropped. Nothing is counted.
//
// The program text is shared between the functions and their owner; the game thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ks/lua/state.hpp"

namespace ks::scriptapi {

// The recorded camera-program text, appended to by the recorder functions.
struct CameraProgramText {
    std::string text;
};

// The six recorder functions, in order.
inline constexpr std::string_view kCameraRecorderNames[] = {
    "MotionSpline_Reset",          "MotionSpline_SetBehaviour",
    "MotionSpline_AddSplinePoint", "MotionSpline_SetMovementLength",
    "MotionSpline_SetCorrection",  "MotionSpline_SetSlowDown"};

// One recorder function named `name` appending to `program`.
lua::Value camera_recorder(std::string_view name, std::shared_ptr<CameraProgramText> program);
// A table holding the six recorder functions under their names.
lua::Rc<lua::Table> camera_recorder_table(const std::shared_ptr<CameraProgramText>& program);
// One recorded argument as text.
std::string camera_argument_text(const lua::Value& value);

// The statements a precompiled camera script may run before it is stopped: far more than any
// camera path needs, so only a script that never ends reaches it.
inline constexpr std::uint64_t kCameraStepBudget = 10'000'000;

// The camera-program text of a camera spline file: a file that is not a precompiled chunk
// (empty, or not starting with ESC) is its bytes as ISO-8859-1 text; a precompiled Lua 4.0
// chunk is run in a throw-away state whose `Camera` functions write down their calls, under
// kCameraStepBudget statements. A failing chunk (also one that passes the budget) gives its
// error and no text.
lua::LuaResult<std::string> camera_program(std::string_view bytes);

}  // namespace ks::scriptapi
