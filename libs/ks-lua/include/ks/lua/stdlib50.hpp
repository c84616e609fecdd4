// The host side of the Lua 5.0 library: the environment of the 5.0 dialect and the file
// reader a host may install for its io table and loaders.
//
// A host that lets 5.0 scripts read files stores a true value under the registry key
// "lua50.io" (for io.open and io.lines) and a userdata holding a HostFileReader under
// "lua50.file_reader" (for those and dofile/loadfile). Nothing in this library installs either,
// so by default scripts can neither read nor write files. Threads: the state's own thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ks/lua/state.hpp"

namespace ks::lua::stdlib50 {

// Supplies a file's bytes by name, or nothing; it never writes.
class HostFileReader : public HostObject {
  public:
    virtual std::optional<std::string> read(std::string_view name) const = 0;
};

// The state's 5.0 environment (registry "lua50.G"), made and filled on first use.
Rc<Table> environment(LuaState& state);

}  // namespace ks::lua::stdlib50
