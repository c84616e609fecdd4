// ksdump update DIR: the update records of update folder DIR ("updates/pending.json" and
// "updates/checked.json") as read, and whether a background check is due now. A record that
// exists but does not read shows its parse error.
#include <fstream>
#include <iterator>

#include "ks/assets/install/update_records.hpp"
#include "ksdump.hpp"

namespace {

std::optional<std::string> slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ks::Result<int> run(const std::string& dir, ksdump::Args) {
    nlohmann::ordered_json out;
    if (auto text = slurp(ks::update::pending_path(dir))) {
        auto record = ks::update::parse_pending(*text);
        if (!record) {
            out["pending"] = {{"error", record.error().to_string()}};
        } else {
            auto json = ks::update::pending_json(*record);
            out["pending"] = json ? nlohmann::ordered_json::parse(*json) : nlohmann::ordered_json(nullptr);
            out["pending_counts"] = ks::update::read_pending(dir).has_value();
        }
    } else {
        out["pending"] = nullptr;
    }
    if (auto text = slurp(ks::update::checked_path(dir))) {
        auto check = ks::update::parse_last_check(*text);
        if (check)
            out["checked"] = {{"at", check->at}, {"tag", check->tag}};
        else
            out["checked"] = {{"error", check.error().to_string()}};
    } else {
        out["checked"] = nullptr;
    }
    const auto now = ks::update::unix_now();
    out["now"] = now;
    out["check_due"] = ks::update::check_due(dir, now);
    ksdump::print_json(out);
    return 0;
}

const ksdump::Kind kind("update", "DIR", run);

}  // namespace
