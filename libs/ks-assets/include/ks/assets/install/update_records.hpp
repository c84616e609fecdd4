// The update records that the setup program and the game program share, in the folder
// "updates" of an update folder: "pending.json" (a release found by a check, to be installed)
// and "checked.json" (when the last release check ran and what tag it saw).
//
// Reading is strict and never reports: a missing or unreadable file, text that is not UTF-8,
// a duplicate key, a value of the wrong type, trailing text or nesting deeper than 128 levels
// all give "no record". The pending record is written under a temporary name holding the
// process id and renamed over the old one, so a reader never sees half a record.
//
// Records are plain values; no state is kept between calls. Any thread may call these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/error.hpp"

namespace ks {

struct StageAsset {
    std::string name;
    std::uint64_t size = 0;
    std::string url;
    friend bool operator==(const StageAsset&, const StageAsset&) = default;
};

struct PendingUpdate {
    std::uint32_t format = 0;  // the writer always writes 1
    std::string tag;           // empty (or blank) means no pending update
    std::string asset;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    std::string sums_url;
    std::string feed;
    std::uint64_t checked_at = 0;  // Unix seconds
    std::vector<StageAsset> stages;
    std::string error;
    friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
};

struct LastCheck {
    std::uint64_t at = 0;  // Unix seconds
    std::string tag;
    friend bool operator==(const LastCheck&, const LastCheck&) = default;
};

namespace update {

// dir / "updates" / "pending.json" and dir / "updates" / "checked.json".
std::filesystem::path pending_path(const std::filesystem::path& dir);
std::filesystem::path checked_path(const std::filesystem::path& dir);

// The JSON readers (an object with the record's keys, or an array of its fields in order) and
// the writer of the pending record. Parse errors are KsErrors of kind parse.
Result<PendingUpdate> parse_pending(std::string_view text);
Result<LastCheck> parse_last_check(std::string_view text);
Result<StageAsset> parse_stage_asset(std::string_view text);
Result<std::string> pending_json(const PendingUpdate& record);

std::optional<PendingUpdate> read_pending(const std::filesystem::path& dir);
std::optional<LastCheck> read_last_check(const std::filesystem::path& dir);

// Writes "pending.json" via "pending.json.<pid>.tmp" and a rename; the old record stays until
// the rename succeeds.
Result<void> write_pending(const std::filesystem::path& dir, const PendingUpdate& record);

// Whole seconds since 1970-01-01 00:00 UTC; 0 for a clock before that.
std::uint64_t unix_now();

// True without a readable last check, when its time is 0, more than 300 s ahead of now (the
// clock was set back), or at least 12 hours old.
bool check_due(const std::filesystem::path& dir, std::uint64_t now);

}  // namespace update

}  // namespace ks
