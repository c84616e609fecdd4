// The job data table: find the [JobData] block, then walk its own records in order. Keys that
// are not job rows (not "J" and a row number up to 142) are ignored; a row's value must be an
// unsigned 32-bit decimal, else the whole table fails. Rows above 65535 whole ticks saturate. Numbers are
// read by hand so that no locale or library leniency (white space, signs, hex) creeps in.
#include "ks/game/data/job_data.hpp"

#include <optional>
#include <string_view>

#include <fmt/ranges.h>

namespace ks::game {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// An optional "+" then one or more decimal digits, at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        auto d = static_cast<std::uint64_t>(c - '0');
        if (n > (max - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

}  // namespace

std::string JobDataError::display() const {
    if (const auto* n = std::get_if<NonNumeric>(&v)) {
        return fmt::format("JobData row {} has a non-numeric value '{}'", n->key, n->value);
    }
    return "no [JobData] section";
}

namespace job_data {

const des::DesBlock* find_section(const des::DesBlock& block) {
    if (block.name == "JobData") return &block;
    for (const des::DesEntry& e : block.entries) {
        if (const des::DesBlock* child = e.block()) {
            if (const des::DesBlock* found = find_section(*child)) return found;
        }
    }
    return nullptr;
}

}  // namespace job_data

tl::expected<JobTable, JobDataError> JobTable::from_des(const des::DesDocument& document) {
    const des::DesBlock* section = job_data::find_section(document);
    if (!section) return tl::unexpected(JobDataError{JobDataError::NoSection{}});
    JobTable table;
    for (const des::DesEntry& e : section->entries) {
        const des::DesValue* rec = e.record();
        if (!rec) continue;
        std::string_view key = rec->key;
        if (key.size() < 2 || key.front() != 'J') continue;
        auto row = parse_unsigned(key.substr(1), UINT64_MAX);
        if (!row || *row >= kJobRows) continue;
        auto number = parse_unsigned(trim(rec->value), 0xFFFFFFFFull);
        if (!number) return tl::unexpected(JobDataError{JobDataError::NonNumeric{rec->key, rec->value}});
        // Whole ticks in 16.16; a number too large for 16 bits of ticks saturates at the largest
        // whole tick count instead of wrapping to a short job.
        std::uint64_t ticks = *number / 100;
        table.rows[*row] = ticks > 0xFFFF ? 0xFFFF0000u : static_cast<std::uint32_t>(ticks << 16);
    }
    return table;
}

std::string JobTable::text() const {
    return fmt::format("JobTable {{ rows: [{}] }}", fmt::join(rows, ", "));
}

}  // namespace ks::game
