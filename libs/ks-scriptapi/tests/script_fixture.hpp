// An in-game script state over a fresh install for the tests of every area: the install's
// archive holds the given script files, the runtime is made for the platform, and the state is
// built over it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ks/scriptapi/loader/loader.hpp"
#include "ks/scriptapi/runtime/runtime.hpp"
#include "ks/scriptapi/runtime/script_files.hpp"
#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/script_install.hpp"

namespace ks::scriptapi::testing {

struct InGame {
    testsupport::TempDir dir;
    RuntimeHandle rt;
    std::unique_ptr<lua::LuaState> state;

    explicit InGame(std::vector<testsupport::ScriptFile> files = {}, std::uint32_t platform = 1) {
        testsupport::write_script_install(dir.path(), std::move(files));
        auto mount = ScriptMount::mount(dir.path(), {}, std::nullopt);
        EXPECT_TRUE(mount) << mount.error().to_string();
        rt = make_runtime(std::make_shared<ScriptMount>(std::move(*mount)), platform);
        auto built = build_state(rt);
        EXPECT_TRUE(built) << built.error().message();
        state = std::move(*built);
    }

    FileRun run(std::string_view path) { return run_script_file(rt, *state, path); }

    // Runs source text as the script file `path` (not read from the install).
    lua::LuaResult<std::vector<lua::Value>> source(std::string_view path, std::string_view text) {
        return run_script_bytes(rt, *state, path, text);
    }

    std::vector<std::string> messages() const {
        auto r = rt->read("a test");
        return {r->messages.entries().begin(), r->messages.entries().end()};
    }
    lua::Value global(std::string_view name) const { return state->get_global(name); }
    double number(std::string_view name) const {
        auto v = global(name);
        EXPECT_TRUE(v.is_number()) << name;
        return v.to_number().value_or(-1);
    }
    std::string text(std::string_view name) const {
        auto v = global(name);
        EXPECT_EQ(v.tag(), lua::Tag::String) << name;
        return v.tag() == lua::Tag::String ? std::string(v.as_string()->view()) : std::string();
    }
};

}  // namespace ks::scriptapi::testing
