// The camera-program recorder functions.
#include "ks/scriptapi/runtime/camera_recorder.hpp"

#include <charconv>

#include "ks/lua/numtext.hpp"
#include "ks/lua/stdlib40.hpp"
#include "ks/scriptapi/runtime/host_function.hpp"

namespace ks::scriptapi {

namespace {

// Appends the bytes taken as ISO-8859-1 characters, as UTF-8.
void append_latin1(std::string& out, std::string_view bytes) {
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
}

}  // namespace

std::string camera_argument_text(const lua::Value& value) {
    switch (value.tag()) {
        case lua::Tag::Float: {
            // Shortest fixed notation that reads back as the same number.
            char buf[512];
            auto r = std::to_chars(buf, buf + sizeof buf, value.as_float(), std::chars_format::fixed);
            if (r.ec == std::errc()) return std::string(buf, r.ptr);
            return num::format_number(value.as_float());
        }
        case lua::Tag::Integer:
            return num::format_integer(value.as_integer());
        case lua::Tag::String: {
            std::string out = "[[";
            append_latin1(out, value.as_string()->view());
            return out + "]]";
        }
        default:
            return "[[]]";
    }
}

lua::Value camera_recorder(std::string_view name, std::shared_ptr<CameraProgramText> program) {
    return HostFunction::with_context(
        name, [key = std::string(name), program = std::move(program)](lua::LuaState&, Args args) -> Results {
            std::string line = "Camera:" + key + "( ";
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (i > 1) line += " , ";
                line += camera_argument_text(args[i]);
            }
            line += " )\n";
            program->text += line;
            return std::vector<lua::Value>{};
        });
}

lua::Rc<lua::Table> camera_recorder_table(const std::shared_ptr<CameraProgramText>& program) {
    lua::Rc<lua::Table> table = lua::Table::new_ref();
    for (std::string_view name : kCameraRecorderNames)
        (void)table->set(lua::Value::from_bytes(name), camera_recorder(name, program));
    return table;
}


lua::LuaResult<std::string> camera_program(std::string_view bytes) {
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != 27) {
        std::string out;
        append_latin1(out, bytes);
        return out;
    }
    lua::LuaState state;
    lua::stdlib::open_lua40(state);
    auto program = std::make_shared<CameraProgramText>();
    state.set_global("Camera", lua::Value::table(camera_recorder_table(program)));
    state.step_budget = kCameraStepBudget;
    state.step_count = 0;
    auto ran = state.exec_chunk("camera spline", bytes);
    if (!ran) return tl::unexpected(std::move(ran.error()));
    return program->text;
}

}  // namespace ks::scriptapi
