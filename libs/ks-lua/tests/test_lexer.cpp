#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ks/lua/lexer.hpp"
#include "ks/lua/numtext.hpp"

using namespace ks::lua;

namespace {

// One text per token: keywords and operators as written, N:<float>, I:<int>, S:<bytes with
// non-printing bytes as \xNN>, and names as they are; the end token shows its line as <eof>@N.
std::string dump(const TokenList& list) {
    std::string out;
    for (const auto& t : list.tokens) {
        if (!out.empty()) out += ' ';
        switch (t.kind) {
            case TokenKind::Name:
                out += t.text();
                break;
            case TokenKind::Number:
                out += "N:" + ks::num::format_float(t.number, 17);
                break;
            case TokenKind::Integer:
                out += fmt::format("I:{}", t.integer);
                break;
            case TokenKind::String:
                out += "S:";
                for (unsigned char c : t.text()) {
                    if (c >= 0x21 && c < 0x7f)
                        out += static_cast<char>(c);
                    else
                        out += fmt::format("\\x{:02X}", c);
                }
                break;
            case TokenKind::Eof:
                out += fmt::format("<eof>@{}", t.line);
                break;
            default:
                out += std::string(token_kind_text(t.kind));
                break;
        }
    }
    return out;
}

std::string lex_text(std::string_view src, Dialect d) {
    auto r = lex::tokenize(src, d);
    if (!r) return "error: " + r.error().message();
    return dump(*r);
}

constexpr Dialect L40 = Dialect::Lua40, L50 = Dialect::Lua50, L55 = Dialect::Lua55;

struct Case {
    Dialect dialect;
    std::string_view src;
    std::string_view want;
};

}  // namespace

TEST(Lexer, TokensByDialect) {
    const Case cases[] = {
        {L40, "", "<eof>@1"},
        {L55, "\n\n\n", "<eof>@4"},
        {L40, "a = true", "a = true <eof>@1"},  // a name in 4.0
        {L50, "a = true", "a = true <eof>@1"},
        {L55, "goto global", "goto global <eof>@1"},
        {L50, "goto global", "goto global <eof>@1"},
        {L40, "10", "N:10 <eof>@1"},
        {L50, "10", "N:10 <eof>@1"},
        {L55, "10", "I:10 <eof>@1"},
        {L55, "9223372036854775808", "N:9.2233720368547758e+18 <eof>@1"},
        {L55, "9223372036854775807", "I:9223372036854775807 <eof>@1"},
        {L55, "0xff", "I:255 <eof>@1"},
        {L40, "0xff", "N:255 <eof>@1"},
        {L55, "0xffffffffffffffff", "N:1.8446744073709552e+19 <eof>@1"},
        {L55, "0x1p4", "N:16 <eof>@1"},
        {L40, "0x.8 0xA.8p1 0x", "N:0.5 N:21 N:0 <eof>@1"},
        {L50, "0x10", "N:0 x10 <eof>@1"},
        {L55, "1 .. 2", "I:1 .. I:2 <eof>@1"},
        {L40, "3x", "N:3 x <eof>@1"},
        {L55, "5. .5 1E2 3e-1", "N:5 N:0.5 N:100 N:0.29999999999999999 <eof>@1"},
        {L40, "\"\\65\\066\\0673\" '\\256'", "S:ABC3 S:\\x196 <eof>@1"},
        {L40, "'\\0'", "S:\\x00 <eof>@1"},
        {L50, "'\\[\\]'", "S:[] <eof>@1"},
        {L55, "'\\x41\\u{41}'", "S:AA <eof>@1"},
        {L55, "'\\u{10FFFF}\\u{D800}\\u{7FF}'", "S:\\xF4\\x8F\\xBF\\xBF\\xED\\xA0\\x80\\xDF\\xBF <eof>@1"},
        {L55, "'a\\z  \n  b'", "S:ab <eof>@2"},
        {L40, "'a\\\nb'", "S:a\\x0Ab <eof>@2"},
        {L40, "'\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\''", "S:\\x07\\x08\\x0C\\x0A\\x0D\\x09\\x0B\\\"' <eof>@1"},
        {L40, "'\xE9'", "S:\\xE9 <eof>@1"},
        {L40, "'a\rb' \"it's\"", "S:a\\x0Db S:it's <eof>@1"},
        {L55, "[==[a]]b]==]", "S:a]]b <eof>@1"},
        {L55, "[=x", "[ = x <eof>@1"},
        {L40, "[[\r\nx]] [[\ny]] [[\n\rz]]", "S:x S:y S:\\x0Dz <eof>@4"},
        {L50, "[[a [[b]] c]]", "S:a\\x20[[b]]\\x20c <eof>@1"},
        {L55, "[[a [[b]] c]]", "S:a\\x20[[b c ] ] <eof>@1"},
        {L50, "[=[x]=]", "[ = [ x ] = ] <eof>@1"},
        {L40, "--[[c]] x = 1\ny", "y <eof>@2"},  // 4.0: rest of the closing line skipped
        {L55, "--[[c]] x = 1\ny", "x = I:1 y <eof>@2"},
        {L50, "--[[c]] x = 1\ny", "x = N:1 y <eof>@2"},
        {L55, "--[==[\n]]\n]==]z", "z <eof>@3"},
        {L50, "--[[a [[b]] c]] z", "z <eof>@1"},
        {L50, "--[=[ x\ny", "y <eof>@2"},
        {L40, "-- line\nx - y", "x - y <eof>@2"},
        {L50, "#!/bin/lua\nx", "x <eof>@2"},
        {L40, "#x", "# x <eof>@1"},
        {L55, "#x", "# x <eof>@1"},
        {L55, "a // b :: c & d | e ~ f << g >> h ~= i", "a // b :: c & d | e ~ f << g >> h ~= i <eof>@1"},
        {L40, "a // b :: c << d >> e", "a / / b : : c < < d > > e <eof>@1"},
        {L40, "... .. . == <= >= ~= % ^", "... .. . == <= >= ~= % ^ <eof>@1"},
    };
    for (const auto& c : cases) EXPECT_EQ(lex_text(c.src, c.dialect), c.want) << c.src;
}

TEST(Lexer, Errors) {
    const Case cases[] = {
        {L40, "x = 1..2", "error: malformed number '1..2' at line 1"},
        {L55, "\n1e", "error: malformed number '1e' at line 2"},
        {L40, "1e+", "error: malformed number '1e+' at line 1"},
        {L40, "1.2.3", "error: malformed number '1.2.3' at line 1"},
        {L55, "0x1p", "error: malformed number at line 1"},
        {L40, "0x1p-", "error: malformed number at line 1"},
        {L40, "0x1.2.3", "error: malformed number at line 1"},
        {L40, "0x1p99999999999", "error: malformed number at line 1"},
        {L40, "'abc\nd'", "error: unfinished string at line 1"},
        {L40, "'abc", "error: unfinished string at line 1"},
        {L40, "'abc\\", "error: unfinished escape at line 1"},
        {L40, "'\\q'", "error: invalid escape sequence at line 1"},
        {L40, "'\\\r\n'", "error: invalid escape sequence at line 1"},
        {L40, "'\\['", "error: invalid escape sequence at line 1"},
        {L55, "'\\['", "error: invalid escape sequence at line 1"},
        {L40, "'\\x41'", "error: invalid escape sequence at line 1"},
        {L50, "'\\u{41}'", "error: invalid escape sequence at line 1"},
        {L50, "'\\z'", "error: invalid escape sequence at line 1"},
        {L55, "'\\x4'", "error: hexadecimal digit expected at line 1"},
        {L55, "'\\u41'", "error: missing `{` in \\u{xxxx} at line 1"},
        {L55, "'\\u{}'", "error: hexadecimal digit expected in \\u{...} at line 1"},
        {L55, "'\\u{41", "error: missing `}` in \\u{xxxx} at line 1"},
        {L55, "'\\u{110000}'", "error: UTF-8 value too large at line 1"},
        {L55, "'\\u{000000041}'", "error: UTF-8 value too large at line 1"},
        {L40, "[[abc\n\n", "error: unfinished long string at line 3"},
        {L50, "[[a [[b]] c", "error: unfinished long string at line 1"},
        {L55, "--[[abc\n", "error: unfinished long comment at line 2"},
        {L50, "--[[a [[b]]", "error: unfinished long comment at line 1"},
        {L40, "~", "error: unexpected symbol at line 1"},
        {L50, "~", "error: unexpected symbol at line 1"},
        {L40, "a & b", "error: unexpected symbol at line 1"},
        {L50, "a | b", "error: unexpected symbol at line 1"},
        {L40, "\v", "error: unexpected symbol at line 1"},
        {L40, "\n\n\xE9", "error: unexpected symbol at line 3"},
        {L40, "x = 1 ! 2", "error: unexpected symbol at line 1"},
        {L40, "@", "error: unexpected symbol at line 1"},
        {L40, "$", "error: unexpected symbol at line 1"},
        {L40, "\x7f", "error: unexpected symbol at line 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(lex_text(c.src, c.dialect), c.want) << c.src;
    auto r = lex::tokenize("'", Dialect::Lua40);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ScriptErrorKind::Syntax);
    EXPECT_TRUE(r.error().trace().empty());
}

TEST(Lexer, TokenDisplayAndLines) {
    auto r = lex::tokenize("x = 'caf\xE9'\n  1.5 [[a\nb]] and 10", Dialect::Lua55);
    ASSERT_TRUE(r);
    const auto& t = r->tokens;
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[2].display(), "caf\xEF\xBF\xBD");
    EXPECT_EQ(t[3].display(), "1.5");
    EXPECT_EQ(t[3].line, 2u);
    EXPECT_EQ(t[4].line, 3u);  // a long string carries the line of its end
    EXPECT_EQ(t[5].display(), "and");
    EXPECT_EQ(t[6].display(), "10");
    EXPECT_EQ(t[7].display(), "<eof>");
    Token f;
    f.kind = TokenKind::Number;
    f.number = 0.1;
    EXPECT_EQ(f.display(), "0.1");
}

TEST(Lexer, KeywordsPerDialect) {
    // Every keyword's kind number follows its word's position; true/false from 5.0 on, goto and
    // global in 5.5 only; everything else (and any case change) is a name.
    const std::string_view words[] = {"and",   "break",    "do",     "else",   "elseif", "end",
                                      "for",   "function", "if",     "in",     "local",  "nil",
                                      "not",   "or",       "repeat", "return", "then",   "until",
                                      "while", "true",     "false",  "goto",   "global"};
    for (int i = 0; i < 23; ++i) {
        for (Dialect d : {L40, L50, L55}) {
            auto r = lex::tokenize(words[i], d);
            ASSERT_TRUE(r);
            const bool keyword = i < 19 || (i < 21 && d != L40) || d == L55;
            const TokenKind k = r->tokens[0].kind;
            EXPECT_EQ(k, keyword ? static_cast<TokenKind>(i) : TokenKind::Name) << words[i];
            EXPECT_EQ(r->tokens[0].display(), words[i]);
        }
        std::string upper(words[i]);
        upper[0] = static_cast<char>(upper[0] - 32);
        EXPECT_EQ(lex::tokenize(upper, L55)->tokens[0].kind, TokenKind::Name);
    }
    EXPECT_EQ(lex::tokenize("_end end_ end1", L40)->tokens.size(), 4u);
    EXPECT_EQ(lex::tokenize("_end", L40)->tokens[0].kind, TokenKind::Name);
}
