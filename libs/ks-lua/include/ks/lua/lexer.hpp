// The lexer of all three script dialects. `TokenStream` hands the parsers one token at a time;
// `lex::tokenize` turns one whole chunk into a vector of tokens (ending with exactly one Eof).
// The dialect switches the
// keywords, escapes, long brackets, numerals and a few operators. Errors are ScriptErrors of
// the syntax kind whose message ends with " at line N".
//
// Pure: holds no state between calls, touches no script state; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/lua/error.hpp"

namespace ks::lua {

enum class Dialect : std::uint8_t { Lua40 = 0, Lua50 = 1, Lua55 = 2 };

// Token kinds; the numbers are fixed and the parsers compare by them.
enum class TokenKind : std::uint8_t {
    And,
    Break,
    Do,
    Else,
    ElseIf,
    End,
    For,
    Function,
    If,
    In,
    Local,
    Nil,
    Not,
    Or,
    Repeat,
    Return,
    Then,
    Until,
    While,
    True,
    False,
    Goto,
    Global,
    Name,
    Number,
    Integer,
    String,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Caret,
    Hash,
    Eq,
    Ne,
    Le,
    Ge,
    Lt,
    Gt,
    Assign,
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Semicolon,
    Comma,
    Dot,
    Concat,
    Dots,
    Colon,
    DoubleColon,
    DoubleSlash,
    Ampersand,
    Pipe,
    Tilde,
    Shl,
    Shr,
    Eof,
};
inline constexpr int kTokenKindCount = 61;

// The fixed text of a kind ("and", "==", "<eof>"; "<name>", "<number>", "<integer>",
// "<string>" for the kinds with a payload).
std::string_view token_kind_text(TokenKind kind);

// One token: 32 bytes. The text of a name or string points into the source (names, long
// strings, quoted strings without escapes) or into a buffer owned by the TokenList (quoted
// strings with escapes), so a token list is valid while its source is.
struct Token {
    TokenKind kind = TokenKind::Eof;
    std::size_t size = 0;    // text bytes (Name, String)
    std::uint64_t line = 1;  // line on which the token ends
    union {
        double number = 0;      // Number
        std::int64_t integer;   // Integer
        const char* text_data;  // Name (ASCII) or String (any bytes)
    };

    std::string_view text() const { return {text_data, size}; }
    // The display text for error messages: keywords and operators their fixed text, a name
    // itself, a string its bytes as lossy UTF-8 without quotes, a number with 16 digits.
    std::string display() const;
};
static_assert(sizeof(Token) == 32);

// The tokens of one chunk (ending with exactly one Eof) and the buffers of escaped strings.
// Borrows the source: keep the source alive while the list is used.
struct TokenList {
    std::vector<Token> tokens;
    std::vector<std::unique_ptr<char[]>> owned;
};

namespace lex {
LuaResult<TokenList> tokenize(std::string_view source, Dialect dialect);
class Scanner;
}  // namespace lex

// The tokens of one chunk on demand, for the parsers: the current token and one token of
// lookahead, lexed as the parser moves on, so no token vector is built. After the end (and
// after a lexical error) the current token stays Eof. finish() answers the chunk's lexical
// error, lexing what the parser left unread first: a lexical error anywhere in the chunk is
// the chunk's error, as with tokenize. Borrows the source like TokenList; token texts stay
// valid while the stream lives.
class TokenStream {
  public:
    TokenStream(std::string_view source, Dialect dialect);
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;
    ~TokenStream();

    const Token& cur() const { return cur_; }
    const Token& peek();
    void advance();
    std::optional<ScriptError> finish();

  private:
    std::unique_ptr<lex::Scanner> scanner_;
    Token cur_;
    Token next_;
    bool has_next_ = false;
};

}  // namespace ks::lua
