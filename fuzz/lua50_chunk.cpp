// Random bytes as a precompiled Lua 5.0 chunk: the reader must load or refuse them with a
// message, never crash, hang or reserve memory the chunk's bytes do not account for.
#include <cstdint>
#include <string_view>

#include "ks/lua/chunk50.hpp"
#include "ks/testsupport/lua50_chunk.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto proto = ks::lua::bc50::load_chunk("fuzz", bytes);
    if (!proto) (void)proto.error().message();
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    using namespace ks::testsupport;
    Lua50Function inner;
    inner.source.reset();
    inner.nups = 1;
    inner.upvalue_names = {std::string("u")};
    inner.code = {0x00000001};
    Lua50Function main;
    main.is_vararg = true;
    main.lines = {1, 1, 2};
    main.locals = {{std::string("x"), 0, 3}};
    main.constants = {std::monostate{}, 2.5, std::optional<std::string>("print")};
    main.protos = {inner};
    main.code = {0x00000005, 0x00400006, 0x0000001b};
    Lua50Header big;
    big.byte_order = 0;
    return {write_lua50_chunk(main), write_lua50_chunk(main, big)};
}
