// ksdump rts: the RTS state of a map written by the fixture writers, with the chunk ids of its
// placement lists given on the command line, and a refused option.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ks/testsupport/bytes.hpp"
#include "ks/testsupport/map.hpp"
#include "ks/testsupport/map_objects.hpp"
#include "run_program.hpp"

namespace ks::testsupport {
namespace {

TEST(KsdumpRts, ObjectsAndMonumentsOfAMap) {
    TempDir dir;
    write_file(dir / "a.map", write_map({
                                  map_entity_chunk({{1, 1, 300, 0}, {2, 2, 600, 0}, {3, 3, 2000, 0}}),
                                  map_special_chunk({{5, 6, 771, 45, 8}}),
                                  map_regrowth_chunk({{7, 7, 0x500, 0}}),
                              }));
    const std::string file = (dir / "a.map").string();
    auto run =
        run_program(KSDUMP_PATH, {"rts", file, "--entities", std::to_string(*kTestPlacements.entities),
                                  "--specials", std::to_string(*kTestPlacements.specials), "--timer", "9"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["ids"], 5);
    EXPECT_EQ(j["resources"], 3);
    EXPECT_EQ(j["regrowing"], 2);
    ASSERT_EQ(j["monuments"].size(), 1u);
    EXPECT_EQ(j["monuments"][0]["object"], 4);
    EXPECT_EQ(j["monuments"][0]["capacity"], 8);

    // Without the ids only chunk 20 is read.
    run = run_program(KSDUMP_PATH, {"rts", file});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["ids"], 1);

    run = run_program(KSDUMP_PATH, {"rts", file, "--entities", "70000"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "ks error [parse]: option --entities: '70000' is not a number from 0 to 65535\n");
}

}  // namespace
}  // namespace ks::testsupport
