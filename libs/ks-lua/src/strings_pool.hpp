// A per-parse pool that hands out one shared LuaString per distinct text, so that a name used
// a thousand times in a chunk is one object (cheap to copy into values, equal by pointer).
#pragma once

#include <string_view>
#include <unordered_map>

#include "ks/lua/value.hpp"

namespace ks::lua {

class StringPool {
  public:
    const Rc<LuaString>& get(std::string_view text) {
        auto it = map_.find(text);
        if (it != map_.end()) return it->second;
        Rc<LuaString> s = LuaString::make(text);
        const std::string_view key = s->view();  // points into the pooled string itself
        return map_.emplace(key, std::move(s)).first->second;
    }

  private:
    std::unordered_map<std::string_view, Rc<LuaString>> map_;
};

}  // namespace ks::lua
