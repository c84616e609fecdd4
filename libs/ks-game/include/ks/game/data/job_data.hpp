// JobTable: the per-job numbers of the retail "data/jobdata.des" ([JobData] block, rows J0..J142)
// as 16.16 fixed-point values indexed by job number.
//
// A row holds (file number / 100) << 16: whole ticks with no fraction; a job's duration in ticks
// is the high 16 bits. Rows the file does not give are 0. Built once by the game-data load and
// read-only afterwards: share it between threads freely.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "ks/assets/formats/des.hpp"

namespace ks::game {

inline constexpr std::size_t kJobRows = 143;

// Why a job table could not be built.
struct JobDataError {
    struct NoSection {
        friend bool operator==(const NoSection&, const NoSection&) = default;
    };
    struct NonNumeric {
        std::string key;
        std::string value;
        friend bool operator==(const NonNumeric&, const NonNumeric&) = default;
    };
    std::variant<NoSection, NonNumeric> v;

    // "no [JobData] section" or "JobData row {key} has a non-numeric value '{value}'".
    std::string display() const;
    friend bool operator==(const JobDataError&, const JobDataError&) = default;
};

struct JobTable {
    std::array<std::uint32_t, kJobRows> rows{};

    // The job's duration in whole ticks (the high 16 bits of its row); 0 outside the table.
    std::uint16_t ticks(std::size_t job) const {
        return job < kJobRows ? static_cast<std::uint16_t>(rows[job] >> 16) : std::uint16_t{0};
    }

    // The first bad value ends the parse; no partial table is returned.
    static tl::expected<JobTable, JobDataError> from_des(const des::DesDocument& document);

    // Diagnostic text: "JobTable { rows: [r0, r1, ...] }".
    std::string text() const;

    friend bool operator==(const JobTable&, const JobTable&) = default;
};

namespace job_data {

// The block itself when named exactly "JobData", else the first such block among its nested
// blocks, depth first in entry order.
const des::DesBlock* find_section(const des::DesBlock& block);

}  // namespace job_data
}  // namespace ks::game
