#include <gtest/gtest.h>

#include <string>

#include "ks/sound/stream/stream.hpp"

namespace ks::sound {
namespace {

std::vector<StreamCall> calls_of(std::string_view text, bool addon = true, bool addon2 = true) {
    auto r = stream_script::read(text, addon, addon2);
    if (!r) {
        ADD_FAILURE() << r.error().to_string();
        return {};
    }
    return *r;
}

std::vector<std::string> names_of(std::string_view text, bool addon = true, bool addon2 = true) {
    std::vector<std::string> names;
    for (const auto& c : calls_of(text, addon, addon2)) names.push_back(c.name);
    return names;
}

using Names = std::vector<std::string>;

TEST(StreamReader, StatementsAndBlocks) {
    struct Row {
        const char* text;
        Names want;
    } rows[] = {
        {"", {}},
        {"-- only a comment\n  \t--[[ a long\n comment ]]\n", {}},
        {"SndAddTrack{Id=1}\nSndAddTrack({Id=2})", {"SndAddTrack"}},
        {"function f()\n  Inner{}\nend\nAfter{}", {"Inner", "After"}},
        {"local x\nB{}", {"B"}},
        {"local t = {1, 2}\nC{}", {"C"}},
        {"x = D{}\nE{}", {}},  // the value D ends the assignment; "{" ends the read
        {"A{} ; B{}", {"A"}},
        {"A{}\nfor i = 1, 3 do B{} end", {"A"}},
        {"A --[[ x ]] {}", {"A"}},
    };
    for (const auto& r : rows) EXPECT_EQ(names_of(r.text), r.want) << r.text;
}

TEST(StreamReader, AddonConditionsPickTheBranch) {
    const std::string chain =
        "if SndAddonInstalled then One{} elseif SndAddon2Installed then Two{} else Three{} end";
    struct Row {
        std::string text;
        bool addon, addon2;
        Names want;
    } rows[] = {
        {chain, true, true, {"One"}},
        {chain, false, true, {"Two"}},
        {chain, false, false, {"Three"}},
        {"if not SndAddon2Installed then A{} end B{}", true, true, {"B"}},
        {"if not SndAddon2Installed then A{} end B{}", true, false, {"A", "B"}},
        {"if Other then A{} end", true, true, {}},
        {"if not Other then A{} end", true, true, {"A"}},
        // A comparison after the name leaves the block empty and ends the read at "=".
        {"if SndAddonInstalled == 1 then A{} end", true, true, {}},
    };
    for (const auto& r : rows) EXPECT_EQ(names_of(r.text, r.addon, r.addon2), r.want) << r.text;
}

TEST(StreamReader, ValuesOfOneTable) {
    auto calls = calls_of("Foo{X='a\\'b', Y=[[long]], Z=true, W=-2.5, V=ms(1, 30)}");
    ASSERT_EQ(calls.size(), 1u);
    const StreamFields& f = calls[0].fields;
    EXPECT_EQ(f.at("X"), StreamValue::text_of("a'b"));
    EXPECT_EQ(f.at("Y"), StreamValue::text_of(""));
    EXPECT_EQ(f.at("Z"), StreamValue::number_of(1));
    EXPECT_EQ(f.at("W"), StreamValue::number_of(-2.5));
    EXPECT_EQ(f.at("V"), StreamValue::call_of("ms", {StreamValue::number_of(1), StreamValue::number_of(30)}));

    calls = calls_of("Foo{A=1, A=2, 5, B={}}");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fields,
              (StreamFields{{"A", StreamValue::number_of(2)}, {"B", StreamValue::table_of({})}}));

    calls = calls_of("Foo{N=nil, F=FALSE, Bad=1.2.3, Neg=-, E=1e5, K={[1] = 7}, Esc=\"a\\\\b\\n\"}");
    ASSERT_EQ(calls.size(), 1u);
    const StreamFields& g = calls[0].fields;
    EXPECT_EQ(g.at("N"), StreamValue::name_of("nil"));
    EXPECT_EQ(g.at("F"), StreamValue::number_of(0));
    EXPECT_FALSE(g.contains("Bad"));
    EXPECT_FALSE(g.contains("Neg"));
    EXPECT_EQ(g.at("E"), StreamValue::number_of(1));  // no exponent: 1, then the name e5
    StreamTable bracketed;
    bracketed.items.push_back(StreamValue::number_of(7));
    EXPECT_EQ(g.at("K"), StreamValue::table_of(bracketed));
    EXPECT_EQ(g.at("Esc"), StreamValue::text_of("a\\bn"));
}

TEST(StreamReader, EntryLimits) {
    std::string text = "Foo{L={";
    for (int i = 0; i < 70; ++i) text += std::to_string(i) + ",";
    text += "}, C={";
    for (int i = 0; i < 70; ++i) text += "Inner{X=" + std::to_string(i) + "},";
    text += "}, M=ms(";
    for (int i = 0; i < 70; ++i) text += std::to_string(i) + ",";
    text += ")}";
    auto calls = calls_of(text);
    ASSERT_EQ(calls.size(), 1u);
    const StreamTable& list = calls[0].fields.at("L").table();
    ASSERT_EQ(list.items.size(), 64u);
    EXPECT_EQ(list.items.back(), StreamValue::number_of(63));
    const StreamTable& inner = calls[0].fields.at("C").table();
    ASSERT_EQ(inner.calls.size(), 64u);
    EXPECT_EQ(inner.calls[63].fields.at("X"), StreamValue::number_of(63));
    EXPECT_EQ(calls[0].fields.at("M").args.size(), 64u);
}

TEST(StreamReader, DeepTablesStopAtTheDepthBound) {
    // The call's table is read at depth 1 and each nested value table two levels deeper: seven
    // nested tables are read; the eighth is an empty table that consumes nothing, so reading it
    // again could never progress: the read fails with its step bound's error.
    auto nested = [](int levels) {
        std::string text = "Foo{A=";
        for (int i = 0; i < levels; ++i) text += "{B=";
        text += "1";
        for (int i = 0; i < levels; ++i) text += "}";
        return text + "}";
    };
    auto calls = calls_of(nested(7));
    ASSERT_EQ(calls.size(), 1u);
    const StreamValue* v = &calls[0].fields.at("A");
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(v->is_table()) << i;
        v = &v->table().fields.at("B");
    }
    EXPECT_EQ(*v, StreamValue::number_of(1));
    auto deep = stream_script::read(nested(8), true, true);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().parts().at(0), "stream script: over 2000000 parse steps");

    // The same inside a call's arguments: each call reads its arguments one level deeper.
    auto calls_deep = [](int levels) {
        std::string text = "Foo{A=";
        for (int i = 0; i < levels; ++i) text += "f(";
        text += "{}";
        for (int i = 0; i < levels; ++i) text += ")";
        return text + "}";
    };
    EXPECT_TRUE(stream_script::read(calls_deep(13), true, true));
    auto deep_args = stream_script::read(calls_deep(14), true, true);
    ASSERT_FALSE(deep_args);
    EXPECT_EQ(deep_args.error().parts().at(0), "stream script: over 2000000 parse steps");
}

TEST(StreamReader, LimitsFailTheRead) {
    auto failure = [](const std::string& text) {
        auto r = stream_script::read(text, true, true);
        EXPECT_FALSE(r);
        if (r) return std::string();
        EXPECT_EQ(r.error().kind(), ErrorKind::Limit);
        return r.error().parts().at(0);
    };
    const std::string exact(stream_script::kMaxTextBytes, ' ');
    EXPECT_TRUE(stream_script::read(exact, true, true));
    EXPECT_EQ(failure(exact + " "), "stream script: 4194305 bytes exceeds the 4194304 bound");

    std::string nested;
    for (int i = 0; i < 17; ++i) nested += "if SndAddonInstalled then\n";
    for (int i = 0; i < 17; ++i) nested += "end\n";
    EXPECT_EQ(failure(nested), "stream script: nesting over 16");
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "if SndAddonInstalled then\n";
    sixteen += "Deep{}\n";
    for (int i = 0; i < 16; ++i) sixteen += "end\n";
    EXPECT_EQ(names_of(sixteen), Names{"Deep"});

    EXPECT_EQ(failure("A{} Call" + std::string(2'000'001, '(')), "stream script: over 2000000 parse steps");
}

TEST(StreamReader, ScriptArgumentsBecomeStreamValues) {
    const ScriptArg map = ScriptArg::map_of(
        {{"b", ScriptArg::number_of(1)}, {"a", ScriptArg::text_of("x")}, {"b", ScriptArg::name_of("true")}});
    StreamTable want;
    want.fields = {{"a", StreamValue::text_of("x")}, {"b", StreamValue::name_of("true")}};
    EXPECT_EQ(StreamValue::from_script(map), StreamValue::table_of(want));

    std::vector<ScriptArg> many(70, ScriptArg::number_of(3));
    EXPECT_EQ(StreamValue::from_script(ScriptArg::list_of(many)).table().items.size(), 70u);
}

}  // namespace
}  // namespace ks::sound
