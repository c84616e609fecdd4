// Fuzzes the retail pak parser: open, then the data range of every entry and its full path.
#include <cstddef>
#include <cstdint>

#include "ks/assets/archive/retail_pak.hpp"
#include "ks/testsupport/retail_pak.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    const std::vector<RetailPakFile> files = {
        {"data", "x.txt", to_bytes("hello")},
        {"", "root.bin", {0x00, 0x01, 0x02}},
        {"data\\ui", "Panel.DDS", to_bytes("DDS ")},
    };
    return {
        write_retail_pak(files),
        write_retail_pak({}),
        write_retail_pak(files, {.directory_top_byte = 0x80, .utf8_bom_names = true}),
        write_retail_pak(files, {.unterminated = RetailPakUnterminated::File}),
        write_retail_pak(files, {.unterminated = RetailPakUnterminated::Directory}),
        write_retail_pak({{"\xE9t\xE9", "\x81\x8D.bin", {1, 2, 3, 4}}}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pak = ks::RetailPak::open(ks::Bytes(data, size));
    if (!pak) return 0;
    for (const auto& entry : pak->entries) {
        auto bytes = pak->entry_data(entry);
        if (bytes && !bytes->empty()) {
            volatile std::uint8_t sink = (*bytes)[bytes->size() - 1];
            (void)sink;
        }
        (void)entry.full_path();
    }
    return 0;
}
