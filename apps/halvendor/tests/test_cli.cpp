// The command line: parser errors, value rules, typed look-ups, the usage text layout.
#include <gtest/gtest.h>

#include <sstream>

#include "cli.hpp"
#include "start.hpp"
#include "version.hpp"

using halvendor::cli::Options;

namespace {

ks::Result<Options> parse(std::vector<std::string> words) {
    return Options::parse(words);
}

std::string error_of(std::vector<std::string> words) {
    auto r = parse(std::move(words));
    if (r) return "(parsed)";
    EXPECT_EQ(r.error().kind(), ks::ErrorKind::Schema);
    return r.error().parts().at(0);
}

}  // namespace

TEST(Cli, ParserErrors) {
    EXPECT_EQ(error_of({"--headless=1"}), "--headless is a flag and takes no value");
    EXPECT_EQ(error_of({"--frames"}), "--frames needs a value (--frames <value>)");
    EXPECT_EQ(error_of({"run", "--map"}), "--map needs a value (--map <value>)");
    std::string unknown = error_of({"--bogus", "--help"});
    EXPECT_EQ(unknown.rfind("unknown option --bogus; known options: --headless, --placeholder, --help, ", 0),
              0u);
    EXPECT_NE(unknown.find("--console, --frames <value>, --steps <value>"), std::string::npos);
    EXPECT_TRUE(unknown.ends_with(", --log-dir <value>, --freegame <value>, --version")) << unknown;
    EXPECT_EQ(error_of({"--"}).rfind("unknown option --; known options: ", 0), 0u);
}

TEST(Cli, ValuesFlagsAndPositionals) {
    auto o =
        parse({"sheet", "render", "--map", "--headless", "--frames=", "--version=3", "-h", "--map=b.map"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->command(), std::optional<std::string>("sheet"));
    EXPECT_EQ(o->positionals(), (std::vector<std::string>{"render", "-h"}));
    EXPECT_EQ(o->value("map"), std::optional<std::string>("b.map"));  // the later value wins
    EXPECT_FALSE(o->has("headless"));                                 // it was the first --map's value
    EXPECT_TRUE(o->has("version"));
    auto spells = parse({"--hero-spells", "5, 7", "--hero-spells=9"});
    ASSERT_TRUE(spells) << spells.error().to_string();
    EXPECT_EQ(spells->value("hero-spells"), std::optional<std::string>("9"));
    EXPECT_EQ(o->value("frames"), std::optional<std::string>(""));
    auto frames = o->parse_u32("frames");
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().to_string(), "ks error [schema]: --frames expects an integer, got ''");
    auto absent = o->parse_u32("steps");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
}

TEST(Cli, TypedLookups) {
    struct Row {
        std::string text;
        std::optional<std::uint64_t> u32, u64;
    };
    const std::vector<Row> rows = {
        {"+12", 12, 12},
        {"007", 7, 7},
        {"4294967295", 4294967295u, 4294967295u},
        {"4294967296", std::nullopt, 4294967296u},
        {"18446744073709551615", std::nullopt, 18446744073709551615u},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        auto o = parse({"--frames", row.text});
        ASSERT_TRUE(o);
        auto a = o->parse_u32("frames");
        auto b = o->parse_u64("frames");
        if (row.u32)
            EXPECT_EQ(a.value(), row.u32) << row.text;
        else
            EXPECT_EQ(a.error().parts().at(0), "--frames expects an integer, got '" + row.text + "'");
        if (row.u64)
            EXPECT_EQ(b.value(), row.u64) << row.text;
        else
            EXPECT_FALSE(b) << row.text;
    }
}

TEST(Cli, U16Option) {
    using halvendor::cli::parse_u16_option;
    EXPECT_EQ(parse_u16_option(std::string("00065535"), "figure").value(), 65535);
    EXPECT_EQ(parse_u16_option(std::string("+7"), "figure").value(), 7);
    EXPECT_EQ(parse_u16_option(std::string("65536"), "figure").error(), "'65536' is not a valid figure");
    EXPECT_EQ(parse_u16_option(std::string("+"), "figure").error(), "'+' is not a valid figure");
    EXPECT_EQ(parse_u16_option(std::string("-"), "figure").error(), "'-' is not a valid figure");
    EXPECT_EQ(parse_u16_option(std::nullopt, "figure id").error(), "missing figure id");
}

TEST(Cli, UsageLayout) {
    std::string usage = halvendor::cli::usage_text();
    // 3,840 bytes with a five-character version such as 0.2.4, and the --hero-spells line.
    const std::string hero_spells =
        "  --hero-spells ID,ID,... give the hero these spells (spell ids) at the start\n";
    EXPECT_EQ(usage.size(), 3840u - 5u + halvendor::version_number().size() + hero_spells.size());
    EXPECT_NE(usage.find("  ready-made hero\n" + hero_spells + "\nPLAY OPTIONS"), std::string::npos) << usage;
    EXPECT_EQ(usage.substr(0, usage.find('\n')), "halvendor " + halvendor::version_number());
    std::istringstream in(usage);
    std::string line;
    int option_lines = 0;
    while (std::getline(in, line)) {
        if (line.rfind("  --", 0) == 0 && line != "  --help, --version") {
            ++option_lines;
            ASSERT_GE(line.size(), 27u) << line;
            EXPECT_NE(line[26], ' ') << line;  // descriptions start in column 27
            EXPECT_EQ(line[25], ' ') << line;
        }
    }
    EXPECT_EQ(option_lines, 40);
    EXPECT_NE(usage.find("  --figure-animation PATH the figure's .bob\n"), std::string::npos);
    EXPECT_NE(
        usage.find("  --realtime              run the scenario on the wall clock (default: the fixed clock,\n"
                   "                          one sim tick per frame and waits counted in ticks)\n"),
        std::string::npos);
    EXPECT_TRUE(usage.ends_with("a sheet with no --dir\n\n  --help, --version\n"));
}

TEST(Cli, PreScan) {
    using halvendor::pre_scan;
    auto a = pre_scan(std::vector<std::string>{"--log-dir", "a", "--log-dir=b", "run"});
    EXPECT_EQ(a.log_dir, std::optional<std::string>("b"));
    EXPECT_EQ(a.command, std::optional<std::string>("run"));
    EXPECT_FALSE(a.tool_run);
    auto b = pre_scan(std::vector<std::string>{"--log-dir=a", "--log-dir="});
    EXPECT_FALSE(b.log_dir);
    auto c = pre_scan(std::vector<std::string>{"--log-dir=a", "--log-dir"});
    EXPECT_FALSE(c.log_dir);
    auto d = pre_scan(std::vector<std::string>{"--map", "--frames", "x"});  // --frames is the map's value
    EXPECT_FALSE(d.tool_run);
    EXPECT_EQ(d.command, std::optional<std::string>("x"));
    EXPECT_TRUE(pre_scan(std::vector<std::string>{"run", "--frames=3"}).tool_run);
    EXPECT_EQ(halvendor::debug_list(std::vector<std::string>{"a", "b \"c\"\\"}), R"(["a", "b \"c\"\\"])");
}
