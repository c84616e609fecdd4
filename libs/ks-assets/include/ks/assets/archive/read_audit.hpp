// The read audit: on request (HALVENDOR_READ_AUDIT), records which game files were looked up,
// whether they were found and in which source.
//
// Off unless the switch (read from the switch table, switches.hpp) is non-empty ("-" writes the lines to stderr, any other
// value is a file path, created or truncated). Each distinct look-up is written once as
//     HIT<TAB>kind<TAB>path<TAB>root        or        MISS<TAB>kind<TAB>path
// and tallied by area ("vfs:textures") and by root. Any thread may record; one process-wide
// lock keeps lines whole and in order. With the switch off a record costs one byte test.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks {

struct ReadAuditSummary {
    std::vector<std::string> first_misses;  // "kind path", in recording order
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> areas;  // area key -> (hits, misses)
    std::map<std::string, std::uint64_t> layers;                          // root -> hits
};

namespace read_audit {

inline constexpr std::size_t kMaxRecords = 400'000;

bool is_on();
void record(std::string_view kind, std::string_view path, std::optional<std::string_view> root);
ReadAuditSummary summary(std::size_t limit);

// Tests only: forget the switch and all tallies so the next question reads the switch table again.
void reset_for_tests();

}  // namespace read_audit
}  // namespace ks
