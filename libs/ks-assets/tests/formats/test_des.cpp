#include <gtest/gtest.h>

#include "ks/assets/formats/bob.hpp"
#include "ks/assets/formats/bor.hpp"
#include "ks/assets/formats/des.hpp"
#include "ks/testsupport/des.hpp"

namespace ks {
namespace {

using des::DesBlock;
using des::DesValue;
using testsupport::ByteVec;
using testsupport::to_bytes;

des::DesDocument parse_ok(std::string_view text) {
    auto doc = des::parse(to_bytes(text));
    EXPECT_TRUE(doc) << doc.error().to_string();
    return doc ? *doc : des::DesDocument{};
}

DesValue value(std::string v) {
    return DesValue{"", "k", std::move(v)};
}

TEST(Des, BuildsTheTreeWithEveryLine) {
    const auto doc = parse_ok("// top\r\n[A] {\nkey = 1 // note\r\n[B]\n  {  \nx = a//b\n}\n}\nwords only\n");
    ASSERT_EQ(doc.entries.size(), 4u);
    EXPECT_EQ(doc.entries[0].item()->line, "// top\r");
    const DesBlock* a = doc.child("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->header_line, "[A] {");
    EXPECT_EQ(a->open_line, "");
    EXPECT_EQ(a->close_line, "}");
    ASSERT_EQ(a->entries.size(), 2u);
    EXPECT_EQ(a->value("key")->value, "1");
    EXPECT_EQ(a->value("key")->line, "key = 1 // note\r");
    const DesBlock* b = a->child("B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->open_line, "  {  ");
    EXPECT_EQ(b->value("x")->value, "a//b");
    EXPECT_EQ(doc.child("B"), nullptr);  // only the block's own entries are searched
    EXPECT_EQ(doc.entries[2].item()->line, "words only");
    EXPECT_EQ(doc.entries[3].item()->line, "");  // the line after the last line feed

    // An empty file is one empty item.
    const auto empty = parse_ok("");
    ASSERT_EQ(empty.entries.size(), 1u);
    EXPECT_EQ(empty.entries[0].item()->line, "");
}

TEST(Des, ValuesCommentsAndBraces) {
    struct Row {
        const char* text;
        const char* value;
        std::size_t closes;  // blocks closed by the line, with one section open before it
    };
    const Row rows[] = {
        {"key = text // note", "text", 0}, {"key = a//b", "a//b", 0},     {"key = // note", "", 0},
        {"key = 5 // a } b", "5", 1},      {"key = 1 }", "1", 1},         {"a = {1,2}", "{1,2", 1},
        {"key=\tv\t//x", "v", 0},          {"key = a\v//b", "a\v//b", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string text = std::string("[S] {\n") + row.text + (row.closes ? "\n" : "\n}\n");
        const auto doc = parse_ok(text);
        const DesBlock* s = doc.child("S");
        ASSERT_TRUE(s);
        ASSERT_FALSE(s->entries.empty());
        EXPECT_EQ(s->entries[0].record()->value, row.value);
        if (row.closes) {
            EXPECT_EQ(s->close_line, row.text);
        }
    }
    // A second record behind a close brace is dropped; duplicates are kept in order.
    const auto doc = parse_ok("[S] {\na = 1 } b = 2\n[S] { c = 3\n}\nk = 1\nk = 2");
    ASSERT_EQ(doc.entries.size(), 4u);
    EXPECT_EQ(doc.child("S")->entries.size(), 1u);
    EXPECT_EQ(doc.entries[1].block()->name, "S");
    EXPECT_TRUE(doc.entries[1].block()->entries.empty());  // the record behind the header is lost
    EXPECT_EQ(doc.value("k")->value, "1");
    // One line closing two blocks: only the inner one records it.
    const auto nested = parse_ok("[A] {\n[B] {\n} }");
    EXPECT_EQ(nested.child("A")->close_line, "");
    EXPECT_EQ(nested.child("A")->child("B")->close_line, "} }");
    // Windows-1252: 0x80 is the euro sign, 0x81 stays a control character, 0xe9 is e-acute.
    const ByteVec bytes = {'k', '=', 0x80, 0x81, 0xE9};
    EXPECT_EQ(des::parse(bytes)->value("k")->value, "\u20AC\u0081\u00E9");
    // The no-break space is white space; a vertical tab before "//" is not a comment start.
    const ByteVec nbsp = {'k', 0xA0, '=', 0xA0, 'v', 0xA0};
    EXPECT_EQ(des::parse(nbsp)->value("k")->value, "v");
}

TEST(Des, RefusesMalformedTexts) {
    struct Row {
        const char* text;
        ErrorKind kind;
        std::vector<std::string> parts;
    };
    const std::vector<Row> rows = {
        {"[A\n", ErrorKind::Parse, {"malformed section header: no closing ']'", "line [A"}},
        {"= 3", ErrorKind::Parse, {"des record has an empty key", "line = 3"}},
        {"[S] {\n  =x\n}", ErrorKind::Parse, {"des record has an empty key", "line   =x"}},
        {"x\n{ a = 1", ErrorKind::Parse, {"des line 2: unexpected '{'", "found { a = 1"}},
        {"[A]\n{ key = 1\n}",
         ErrorKind::Parse,
         {"des line 1: section 'A' is not followed by '{'", "found { key = 1"}},
        {"[A]", ErrorKind::Parse, {"des line 1: section 'A' is not followed by '{'", "found "}},
        {"}", ErrorKind::Parse, {"des line 1: unmatched '}'", "line }"}},
        {"[A] {\n} }", ErrorKind::Parse, {"des line 2: unmatched '}'", "line } }"}},
        {"[A] {\n[ B ] {\n", ErrorKind::Schema, {"des file ends with 2 unclosed section(s): A, B"}},
    };
    std::string deep;
    for (int i = 0; i < 257; ++i) deep += "[n] {\n";
    EXPECT_TRUE(des::parse(to_bytes(deep.substr(0, deep.size() - 6) + std::string(256, '}'))));
    const auto too_deep = des::parse(to_bytes(deep));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().to_string(), "ks error [limit]: des line 257: sections nest deeper than 256");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto r = des::parse(to_bytes(row.text));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind(), row.kind);
        EXPECT_EQ(r.error().parts(), row.parts);
    }
}

TEST(Des, ConversionsAnswerNoneOnFailure) {
    EXPECT_EQ(value(" +42 ").as_int(), 42u);
    EXPECT_EQ(value("-1").as_int(), std::nullopt);
    EXPECT_EQ(value("4294967295").as_int(), 4294967295u);
    EXPECT_EQ(value("4294967296").as_int(), std::nullopt);
    EXPECT_EQ(value("+").as_int(), std::nullopt);
    EXPECT_EQ(value("").as_int(), std::nullopt);
    EXPECT_EQ(value("1x").as_int(), std::nullopt);
    EXPECT_EQ(value("-2147483648").as_signed(), -2147483647 - 1);
    EXPECT_EQ(value("2147483648").as_signed(), std::nullopt);
    EXPECT_EQ(value("+7").as_signed(), 7);
    EXPECT_EQ(value("-").as_signed(), std::nullopt);
    EXPECT_EQ(value("1.5e2").as_float(), 150.0f);
    EXPECT_EQ(value("-.5").as_float(), -0.5f);
    EXPECT_EQ(value("+2").as_float(), 2.0f);
    EXPECT_EQ(value("inf").as_float(), std::nullopt);
    EXPECT_EQ(value("nan").as_float(), std::nullopt);
    EXPECT_EQ(value("1e39").as_float(), std::nullopt);
    EXPECT_EQ(value("0x10").as_float(), std::nullopt);
    EXPECT_EQ(value("1, 2,3").number_list(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(value("1,,2").number_list(), std::nullopt);
    EXPECT_EQ(value("1,").number_list(), std::nullopt);
    EXPECT_EQ(value("0.5,1e3").float_list(), (std::vector<float>{0.5f, 1000.0f}));
    EXPECT_EQ(value("1,inf").float_list(), std::nullopt);
    EXPECT_EQ(value("\"a b\"").unquoted(), "a b");
    EXPECT_EQ(value("\"\"").unquoted(), "");
    EXPECT_EQ(value("\"").unquoted(), std::nullopt);
    EXPECT_EQ(value("ab").unquoted(), std::nullopt);
    EXPECT_EQ(des::record_vec3(value("1, 2 ,3")), (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(des::record_vec3(value("1,2,3,4")), std::nullopt);
    EXPECT_EQ(des::record_vec3(value("1,2")), std::nullopt);
}

TEST(Des, ReadsSkeletonBones) {
    const std::vector<des::AnimDataEntry> bones = {
        {"Pelvis",
         {{3, {1, 2, 3}, 0.5f}, {4, {0, 0, 1}, 1.0f}},
         7u,
         -1,
         des::AnimDataSv{0.25f, {1, 0, 0}, 1.0f, {0, 1, 0}}},
        {"Head", {}, std::nullopt, 0, std::nullopt},
    };
    const ByteVec text = testsupport::write_des(testsupport::bor_document(bones));
    auto skeleton = bor::parse(text);
    ASSERT_TRUE(skeleton) << skeleton.error().to_string();
    EXPECT_EQ(skeleton->bones, bones);
    EXPECT_EQ(des::parse(text)->entries.size(), 2u);

    // The entry reader's rules, one block at a time.
    const auto doc = parse_ok(
        "[AnimData] {\n"
        "[a] {\nN = word\n}\n"
        "[b] {\nN = \"\"\nId = -1\nF = -1\n"
        "[SV] {\nT = inf\nP = 1,2,3\nRre = 1\nRim = 0,0,1\n[V7] {\nI = 1\nP = 1,2,3\nW = 2\n}\n[V] {\nI = "
        "2\nP = 1,2,3\n}\n}\n"
        "[SVX] {\nT = 1\nP = 1,2,3,4\nRre = 1\nRim = 0,0,1\n}\n"
        "[SV2] {\nT = 2\nP = 1,2,3\nRre = 1\nRim = 0,0,1\n}\n"
        "[SV3] {\nT = 3\nP = 1,2,3\nRre = 1\nRim = 0,0,1\n}\n"
        "[S] {\n[V] {\nI = 9\nP = 1,2,3\nW = 1\n}\n}\n"
        "}\n}\n");
    const auto entries = des::anim_data(doc);
    ASSERT_EQ(entries.size(), 1u);  // "word" is not quoted
    const des::AnimDataEntry& b = entries[0];
    EXPECT_EQ(b.name, "");
    EXPECT_EQ(b.id, std::nullopt);
    EXPECT_EQ(b.f, -1);
    ASSERT_TRUE(b.sv);
    EXPECT_EQ(b.sv->t, 2.0f);        // SV: infinite T; SVX: four numbers in P; SV2 is the first complete one
    ASSERT_EQ(b.points.size(), 1u);  // V7 counts; V without W and the V under S do not
    EXPECT_EQ(b.points[0].index, 1u);
    EXPECT_TRUE(des::anim_data(parse_ok("[X] {\n}")).empty());
}

TEST(Des, SkeletonAndAnimationErrors) {
    auto no_anim = bor::parse(to_bytes("[Vertex] {\n}\nk = 1\n[Polygon] {\n}"));
    ASSERT_FALSE(no_anim);
    EXPECT_EQ(no_anim.error().kind(), ErrorKind::Schema);
    EXPECT_EQ(
        no_anim.error().parts(),
        std::vector<std::string>{"bor has no [AnimData] section; top-level sections were [Vertex, Polygon]"});

    testsupport::TempDir dir;
    auto missing = des::read_file(dir / "none.des");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
    EXPECT_EQ(missing.error().parts()[0], "read " + (dir / "none.des").string());
    EXPECT_EQ(des::load_with_anim(dir / "none.bor").error().kind(), ErrorKind::Io);
    testsupport::write_file(dir / "a.des", std::string_view("[A] {\n}\n"));
    EXPECT_TRUE(des::read_file(dir / "a.des"));
    EXPECT_EQ(des::load_with_anim(dir / "a.des").error().kind(), ErrorKind::Schema);

    auto bob = bob::parse(ByteVec(64, 1));
    ASSERT_FALSE(bob);
    EXPECT_EQ(bob.error().kind(), ErrorKind::Unsupported);
    EXPECT_EQ(bob::read_file(dir / "none.bob").error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace ks
