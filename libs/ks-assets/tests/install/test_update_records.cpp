#include <gtest/gtest.h>

#include <filesystem>

#include "ks/assets/install/platform.hpp"
#include "ks/assets/install/update_records.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::write_file;

PendingUpdate sample() {
    PendingUpdate r;
    r.format = 7;
    r.tag = "v1.4.0";
    r.asset = "halvendor-1.4.0.zip";
    r.url = "https://example.invalid/a.zip";
    r.size = 18446744073709551615ull;
    r.sha256 = "ab12";
    r.sums_url = "https://example.invalid/SHA256SUMS";
    r.feed = "https://example.invalid/latest";
    r.checked_at = 1700000000;
    r.stages = {{"hd-textures", 12345, "https://example.invalid/hd.zip"}, {"q\"uote\\s\n", 0, "ü"}};
    r.error = "";
    return r;
}

TEST(UpdateRecords, PendingRoundTripsAndWritesFormatOne) {
    TempDir tmp;
    const PendingUpdate r = sample();
    ASSERT_TRUE(update::write_pending(tmp.path(), r));
    auto back = update::read_pending(tmp.path());
    ASSERT_TRUE(back);
    PendingUpdate want = r;
    want.format = 1;
    EXPECT_EQ(*back, want);
    // Only the record is left: the temporary file was renamed.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp / "updates"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"pending.json"});
}

TEST(UpdateRecords, WrittenLayout) {
    PendingUpdate r;
    r.tag = "v2";
    auto text = update::pending_json(r);
    ASSERT_TRUE(text);
    EXPECT_EQ(
        *text,
        "{\n  \"format\": 1,\n  \"tag\": \"v2\",\n  \"asset\": \"\",\n  \"url\": \"\",\n  \"size\": 0,\n"
        "  \"sha256\": \"\",\n  \"sums_url\": \"\",\n  \"feed\": \"\",\n  \"checked_at\": 0,\n"
        "  \"stages\": [],\n  \"error\": \"\"\n}");
    r.stages = {{"s", 5, "u"}};
    text = update::pending_json(r);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find(
                  "  \"stages\": [\n    {\n      \"name\": \"s\",\n      \"size\": 5,\n      \"url\": \"u\"\n"
                  "    }\n  ],\n"),
              std::string::npos);
    // A text that is not UTF-8 cannot be encoded: an error, and no file is written.
    r.tag = "\xff";
    EXPECT_FALSE(update::pending_json(r));
    TempDir tmp;
    EXPECT_FALSE(update::write_pending(tmp.path(), r));
    EXPECT_FALSE(fs::exists(update::pending_path(tmp.path())));
}

TEST(UpdateRecords, WriteReplacesAtomically) {
    TempDir tmp;
    PendingUpdate a;
    a.tag = "old";
    ASSERT_TRUE(update::write_pending(tmp.path(), a));
    // A stale temporary file of this process is simply overwritten.
    const fs::path temp = tmp / "updates" / fmt::format("pending.json.{}.tmp", platform::process_id());
    write_file(temp, std::string_view("junk"));
    PendingUpdate b;
    b.tag = "new";
    ASSERT_TRUE(update::write_pending(tmp.path(), b));
    EXPECT_EQ(update::read_pending(tmp.path())->tag, "new");
    EXPECT_FALSE(fs::exists(temp));

    // When the rename cannot happen (a folder stands in the record's place), the old state stays
    // and no temporary file is left behind.
    TempDir other;
    fs::create_directories(update::pending_path(other.path()) / "blocker");
    EXPECT_FALSE(update::write_pending(other.path(), b));
    EXPECT_FALSE(fs::exists(other / "updates" / fmt::format("pending.json.{}.tmp", platform::process_id())));
}

TEST(UpdateRecords, MalformedPendingIsAbsent) {
    TempDir tmp;
    const std::string deep_ok = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + ",\"tag\":\"v\"}";
    const std::string deep_bad =
        "{\"x\":" + std::string(128, '[') + std::string(128, ']') + ",\"tag\":\"v\"}";
    const std::string very_deep = std::string(100000, '[');
    struct Row {
        std::string text;
        bool present;
    } rows[] = {
        {R"({"tag":"v1"})", true},
        {"{\"tag\":\"v1\"}\n \r\n\t", true},
        {R"({"tag":"   "})", false},
        {R"({"tag":""})", false},
        {R"({"asset":"x"})", false},
        {R"({"tag":"v1","extra":{"a":[1,{"b":null}]}})", true},
        {R"({"tag":"v1","tag":"v2"})", false},
        {R"({"tag":"v1","extra":1,"extra":2})", false},
        {R"({"tag":"v1","error":null})", false},
        {R"({"tag":"v1","error":""})", true},
        {R"({"tag":"v1","size":1.0})", false},
        {R"({"tag":"v1","size":-1})", false},
        {R"({"tag":"v1","size":1e3})", false},
        {R"({"tag":"v1","size":18446744073709551615})", true},
        {R"({"tag":"v1","size":18446744073709551616})", false},
        {R"({"tag":"v1","format":4294967295})", true},
        {R"({"tag":"v1","format":4294967296})", false},
        {R"({"tag":"v1","size":"5"})", false},
        {R"({"tag":5})", false},
        {R"({"tag":"v1","stages":[]})", true},
        {R"({"tag":"v1","stages":[{"name":"a","size":1,"url":"u"},["b",2,"v"]]})", true},
        {R"({"tag":"v1","stages":[{"name":"a","size":-1}]})", false},
        {R"({"tag":"v1","stages":{}})", false},
        {R"({"tag":"v1","stages":[["a",1,"u","extra"]]})", false},
        {R"({"tag":"v1"} {"tag":"v2"})", false},
        {R"({"tag":"v1"} x)", false},
        {"\xEF\xBB\xBF{\"tag\":\"v1\"}", false},
        {R"([1,"v1"])", true},
        {R"([1,"v1","a","u",0,"s","su","f",0,[],"",null])", false},
        {R"("v1")", false},
        {R"({"tag":"v1")", false},
        {"{\"tag\":\"v\xff\"}", false},
        {"", false},
        {deep_ok, true},
        {deep_bad, false},
        {very_deep, false},
    };
    for (const auto& row : rows) {
        write_file(update::pending_path(tmp.path()), row.text);
        EXPECT_EQ(update::read_pending(tmp.path()).has_value(), row.present) << row.text.substr(0, 80);
    }
}

TEST(UpdateRecords, ParseErrorsNameTheProblem) {
    auto dup = update::parse_pending(R"({"tag":"a","tag":"b"})");
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.error().to_string().find("duplicate field `tag`"), std::string::npos);
    auto whole = update::parse_pending("5");
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().to_string().find("expected struct PendingUpdate"), std::string::npos);
    auto stages = update::parse_pending(R"({"stages":5})");
    ASSERT_FALSE(stages);
    EXPECT_NE(stages.error().to_string().find("expected a sequence"), std::string::npos);
    auto stage = update::parse_stage_asset("true");
    ASSERT_FALSE(stage);
    EXPECT_NE(stage.error().to_string().find("expected struct StageAsset"), std::string::npos);
    auto check = update::parse_last_check("null");
    ASSERT_FALSE(check);
    EXPECT_NE(check.error().to_string().find("expected struct LastCheck"), std::string::npos);
    EXPECT_EQ(update::parse_last_check(R"({"at":5,"tag":"t"})").value(), (LastCheck{5, "t"}));
}

TEST(UpdateRecords, CheckDueAtTheEdges) {
    TempDir tmp;
    const std::uint64_t now = 1'800'000'000;
    EXPECT_TRUE(update::check_due(tmp.path(), now));  // no record
    struct Row {
        std::uint64_t at;
        bool due;
    } rows[] = {
        {now - 43199, false},
        {now - 43200, true},
        {now + 300, false},
        {now + 301, true},
        {0, true},
        {now, false},
        {18446744073709551615ull, true},
    };
    for (const auto& row : rows) {
        write_file(update::checked_path(tmp.path()), fmt::format(R"({{"at":{},"tag":"v"}})", row.at));
        EXPECT_EQ(update::check_due(tmp.path(), now), row.due) << row.at;
    }
    // The additions saturate instead of wrapping: a time near the top is not "long ago".
    write_file(update::checked_path(tmp.path()), std::string_view(R"({"at":18446744073709551000})"));
    EXPECT_FALSE(update::check_due(tmp.path(), 18446744073709551100ull));
    // A clock before 1970 gives now = 0: any stored time more than 300 s ahead is due.
    write_file(update::checked_path(tmp.path()), std::string_view(R"({"at":301})"));
    EXPECT_TRUE(update::check_due(tmp.path(), 0));
    write_file(update::checked_path(tmp.path()), std::string_view(R"({"at":"soon"})"));
    EXPECT_TRUE(update::check_due(tmp.path(), now));
    EXPECT_GT(update::unix_now(), 1'600'000'000u);
}

}  // namespace
}  // namespace ks
