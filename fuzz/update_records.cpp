// The update records' JSON reader on hostile text: no crash, no deep recursion, and every record
// that reads back must survive a write and a second read unchanged (format aside).
#include <cstdint>
#include <string_view>

#include "ks/assets/install/update_records.hpp"
#include "ks/testsupport/bytes.hpp"
#include "seeds.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ks::update::parse_last_check(text);
    (void)ks::update::parse_stage_asset(text);
    auto record = ks::update::parse_pending(text);
    if (!record) return 0;
    auto written = ks::update::pending_json(*record);
    if (!written) return 0;  // texts that are not UTF-8 cannot be written
    auto again = ks::update::parse_pending(*written);
    if (!again) __builtin_trap();
    record->format = 1;
    if (!(*again == *record)) __builtin_trap();
    return 0;
}

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds() {
    ks::PendingUpdate r;
    r.tag = "v1.2.3";
    r.size = 18446744073709551615ull;
    r.stages = {{"hd", 5, "https://example.invalid/hd.zip"}};
    r.error = "line\nbreak \"quoted\"";
    std::vector<std::vector<std::uint8_t>> seeds;
    seeds.push_back(ks::testsupport::to_bytes(ks::update::pending_json(r).value()));
    seeds.push_back(ks::testsupport::to_bytes(R"([1,"v",[],{"x":[[[]]]}])"));
    seeds.push_back(ks::testsupport::to_bytes(R"({"at":1700000000,"tag":"v1"})"));
    return seeds;
}
