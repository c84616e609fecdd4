// The host function object and the precompiled-chunk test of the sound scripts.
#include "ks/sound/script_host.hpp"

namespace ks::sound {

bool is_precompiled_chunk(Bytes bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x1B && bytes[1] == 'L' && bytes[2] == 'u' && bytes[3] == 'a';
}

lua::Value HostFunction::make(std::string name, Body body) {
    return lua::Value::function(
        lua::Rc<lua::NativeFunction>(new HostFunction(std::move(name), std::move(body))));
}

}  // namespace ks::sound
