// The job data table from description documents written by the test-support writer.
#include <gtest/gtest.h>

#include "ks/game/data/job_data.hpp"
#include "ks/testsupport/des.hpp"

namespace ks::game {
namespace {

using testsupport::des_block;
using testsupport::des_record;

des::DesDocument parse(const des::DesDocument& doc) {
    auto bytes = testsupport::write_des(doc);
    auto parsed = des::parse(bytes);
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().to_string());
    return parsed ? *parsed : des::DesDocument{};
}

des::DesDocument job_doc(std::vector<des::DesEntry> records) {
    des::DesDocument doc;
    doc.entries.push_back(des_block("JobData", std::move(records)));
    return parse(doc);
}

TEST(JobTable, RowsInSixteenSixteen) {
    auto table = JobTable::from_des(job_doc({
        des_record("J5", "250"), des_record("J6", "99"), des_record("J+7", "300"), des_record("J143", "100"),
        des_record("X1", "100"), des_record("J-1", "100"), des_record("J", "100"), des_record("J+", "100"),
        des_record("J0", "+100"), des_record("J142", "4294967295"),  // beyond 16 bits of ticks: saturates
        des_record("J9", "100"), des_record("J9", "500"),            // a later record for a row wins
    }));
    ASSERT_TRUE(table) << table.error().display();
    JobTable want;
    want.rows[0] = 65536;
    want.rows[5] = 131072;
    want.rows[7] = 196608;
    want.rows[9] = 5 * 65536;
    want.rows[142] = 0xFFFF0000u;
    EXPECT_EQ(table->rows, want.rows);
    EXPECT_EQ(table->ticks(5), 2);
    EXPECT_EQ(table->ticks(500), 0);
}

TEST(JobTable, Errors) {
    for (const char* value : {"abc", "", "+", "-", "-5", "12x", "4294967296", "1.5"}) {
        SCOPED_TRACE(value);
        des::DesDocument doc;
        des::DesBlock block;
        block.name = "JobData";
        des::DesValue rec;
        rec.key = "J3";
        rec.value = value;
        block.entries.push_back({rec});
        doc.entries.push_back({block});
        auto table = JobTable::from_des(doc);
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error(), (JobDataError{JobDataError::NonNumeric{"J3", value}}));
    }
    auto bad = JobTable::from_des(job_doc({des_record("J3", "abc")}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(), "JobData row J3 has a non-numeric value 'abc'");

    des::DesDocument none;
    none.entries.push_back(des_block("Jobdata", {des_record("J1", "100")}));
    auto missing = JobTable::from_des(parse(none));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "no [JobData] section");
}

TEST(JobTable, SectionFoundDepthFirst) {
    des::DesDocument doc;
    doc.entries.push_back(
        des_block("Outer", {des_block("Other", {}), des_block("JobData", {des_record("J1", "200")})}));
    doc.entries.push_back(des_block("JobData", {des_record("J1", "900")}));
    auto table = JobTable::from_des(parse(doc));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows[1], 2u * 65536);  // the nested one comes first in entry order
    // Records inside a nested block of the section are not rows.
    des::DesDocument nested;
    nested.entries.push_back(des_block("JobData", {des_block("Inner", {des_record("J2", "300")})}));
    auto t2 = JobTable::from_des(parse(nested));
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->rows[2], 0u);
    EXPECT_EQ(JobTable{}.text().substr(0, 21), "JobTable { rows: [0, ");
}

}  // namespace
}  // namespace ks::game
