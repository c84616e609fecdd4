// Fuzzes the description reader, the skeleton bones and the value conversions.
#include <cstddef>
#include <cstdint>

#include "ks/assets/formats/bor.hpp"
#include "ks/assets/formats/des.hpp"
#include "ks/testsupport/des.hpp"
#include "seeds.hpp"

using namespace ks::testsupport;

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    const std::vector<ks::des::AnimDataEntry> bones = {
        {"Pelvis", {{3, {1, 2, 3}, 0.5f}}, 7u, -1, ks::des::AnimDataSv{0.25f, {1, 0, 0}, 1.0f, {0, 1, 0}}},
        {"Head", {}, std::nullopt, 0, std::nullopt}};
    return {write_des(bor_document(bones)),
            to_bytes("// c\r\n[A] {\nk = 1, 2 // x\n[B]\n{\nv = \"q\" }\n}\nwords\n"),
            to_bytes("[S] { a = {1,2}\n}\n\x80\x81 = \xA0 5\n")};
}

namespace {

void walk(const ks::des::DesBlock& block, int depth) {
    for (const auto& e : block.entries) {
        if (const auto* r = e.record()) {
            (void)r->as_int();
            (void)r->as_signed();
            (void)r->as_float();
            (void)r->number_list();
            (void)r->float_list();
            (void)r->unquoted();
        }
        if (const auto* b = e.block(); b && depth < 64) walk(*b, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto doc = ks::des::parse(ks::Bytes(data, size));
    if (!doc) return 0;
    walk(*doc, 0);
    (void)ks::des::anim_data(*doc);
    (void)ks::bor::parse(ks::Bytes(data, size));
    return 0;
}
