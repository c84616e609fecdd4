// The lexer: one pass over the bytes, one token at a time, handed out as the parser asks for
// it (TokenStream) or collected into a vector (tokenize).
//
// The dialect differences are data where they can be: the keyword table marks the dialects in
// which each word is a keyword, and a small rule set (hex numerals, integer tokens, escapes,
// long brackets, comments, operators) is looked up once per call. Lines advance on LF only.
// Long comments in the 4.0 dialect swallow the rest of their closing line, as the retail
// scripts expect; in 5.5 lexing goes on right after the closing bracket, as Lua 5.5 does.
#include "ks/lua/lexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "ks/lua/numtext.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua {

namespace {

constexpr std::array<std::string_view, kTokenKindCount> kKindText = {
    "and",   "break", "do",    "else", "elseif", "end",    "for",      "function",  "if",
    "in",    "local", "nil",   "not",  "or",     "repeat", "return",   "then",      "until",
    "while", "true",  "false", "goto", "global", "<name>", "<number>", "<integer>", "<string>",
    "+",     "-",     "*",     "/",    "%",      "^",      "#",        "==",        "~=",
    "<=",    ">=",    "<",     ">",    "=",      "(",      ")",        "{",         "}",
    "[",     "]",     ";",     ",",    ".",      "..",     "...",      ":",         "::",
    "//",    "&",     "|",     "~",    "<<",     ">>",     "<eof>"};

// Keywords with the dialects (bit per dialect) in which they are keywords.
struct Keyword {
    std::string_view word;
    TokenKind kind;
    std::uint8_t dialects;
};
constexpr std::uint8_t kAll = 7, k5x = 6, k55 = 4;
constexpr Keyword kKeywords[] = {
    {"and", TokenKind::And, kAll},       {"break", TokenKind::Break, kAll},
    {"do", TokenKind::Do, kAll},         {"else", TokenKind::Else, kAll},
    {"elseif", TokenKind::ElseIf, kAll}, {"end", TokenKind::End, kAll},
    {"for", TokenKind::For, kAll},       {"function", TokenKind::Function, kAll},
    {"if", TokenKind::If, kAll},         {"in", TokenKind::In, kAll},
    {"local", TokenKind::Local, kAll},   {"nil", TokenKind::Nil, kAll},
    {"not", TokenKind::Not, kAll},       {"or", TokenKind::Or, kAll},
    {"repeat", TokenKind::Repeat, kAll}, {"return", TokenKind::Return, kAll},
    {"then", TokenKind::Then, kAll},     {"until", TokenKind::Until, kAll},
    {"while", TokenKind::While, kAll},   {"true", TokenKind::True, k5x},
    {"false", TokenKind::False, k5x},    {"goto", TokenKind::Goto, k55},
    {"global", TokenKind::Global, k55},
};

bool is_alpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(unsigned char c) {
    return is_alpha(c) || is_digit(c);
}
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace lex {

class Scanner {
  public:
    Scanner(std::string_view src, Dialect d) : src_(src), dialect_(d) {
        if (dialect_ == Dialect::Lua50 && !src_.empty() && src_[0] == '#') {
            while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
        }
    }

    // The next token into `out`. After the source's end, and after a lexical error (kept in
    // error()), every call gives Eof.
    void next(Token& out) {
        out_ = &out;
        produced_ = false;
        if (!done_) {
            while (pos_ < src_.size()) {
                if (auto err = step()) {
                    error_ = std::move(*err);
                    break;
                }
                if (produced_) return;
            }
            done_ = true;
        }
        push(TokenKind::Eof);
    }
    const std::optional<ScriptError>& error() const { return error_; }
    std::vector<std::unique_ptr<char[]>> take_owned() { return std::move(owned_); }

  private:
    using Err = std::optional<ScriptError>;

    unsigned char at(std::size_t i) const {
        return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0;
    }
    bool has(std::size_t i) const { return i < src_.size(); }
    void newline() {
        if (line_ != std::numeric_limits<std::uint64_t>::max()) ++line_;
    }
    Token& push(TokenKind k) {
        Token& t = *out_;
        t = Token{};
        t.kind = k;
        t.line = line_;
        produced_ = true;
        return t;
    }
    void push_text(TokenKind k, std::string_view text) {
        Token& t = push(k);
        t.text_data = text.data();
        t.size = text.size();
    }
    void push_owned(TokenKind k, const std::string& text) {
        auto buf = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(buf.get(), text.data(), text.size());
        push_text(k, std::string_view(buf.get(), text.size()));
        owned_.push_back(std::move(buf));
    }
    ScriptError error(std::string_view text) const {
        return ScriptError::syntax(fmt::format("{} at line {}", text, line_));
    }
    bool is55() const { return dialect_ == Dialect::Lua55; }

    Err step() {
        const unsigned char c = at(pos_);
        switch (c) {
            case '\n':
                newline();
                [[fallthrough]];
            case ' ':
            case '\t':
            case '\r':
            case '\f':
                ++pos_;
                return {};
            case '-':
                if (at(pos_ + 1) == '-') return comment();
                ++pos_;
                push(TokenKind::Minus);
                return {};
            case '"':
            case '\'':
                return quoted_string(c);
            case '[': {
                if (dialect_ == Dialect::Lua50) {
                    if (at(pos_ + 1) == '[') return long_string_50(false);
                } else if (auto level = long_open_level(pos_)) {
                    return long_bracket(*level, false);
                }
                ++pos_;
                push(TokenKind::LBracket);
                return {};
            }
            case '.':
                if (is_digit(at(pos_ + 1))) return number();
                if (at(pos_ + 1) == '.') {
                    if (at(pos_ + 2) == '.') return op(3, TokenKind::Dots);
                    return op(2, TokenKind::Concat);
                }
                return op(1, TokenKind::Dot);
            case '=':
                return at(pos_ + 1) == '=' ? op(2, TokenKind::Eq) : op(1, TokenKind::Assign);
            case '~':
                if (at(pos_ + 1) == '=') return op(2, TokenKind::Ne);
                if (is55()) return op(1, TokenKind::Tilde);
                return error("unexpected symbol");
            case '<':
                if (at(pos_ + 1) == '=') return op(2, TokenKind::Le);
                if (is55() && at(pos_ + 1) == '<') return op(2, TokenKind::Shl);
                return op(1, TokenKind::Lt);
            case '>':
                if (at(pos_ + 1) == '=') return op(2, TokenKind::Ge);
                if (is55() && at(pos_ + 1) == '>') return op(2, TokenKind::Shr);
                return op(1, TokenKind::Gt);
            case '/':
                if (is55() && at(pos_ + 1) == '/') return op(2, TokenKind::DoubleSlash);
                return op(1, TokenKind::Slash);
            case ':':
                if (is55() && at(pos_ + 1) == ':') return op(2, TokenKind::DoubleColon);
                return op(1, TokenKind::Colon);
            case '&':
                if (is55()) return op(1, TokenKind::Ampersand);
                return error("unexpected symbol");
            case '|':
                if (is55()) return op(1, TokenKind::Pipe);
                return error("unexpected symbol");
            case '+':
                return op(1, TokenKind::Plus);
            case '*':
                return op(1, TokenKind::Star);
            case '%':
                return op(1, TokenKind::Percent);
            case '^':
                return op(1, TokenKind::Caret);
            case '#':
                return op(1, TokenKind::Hash);
            case '(':
                return op(1, TokenKind::LParen);
            case ')':
                return op(1, TokenKind::RParen);
            case '{':
                return op(1, TokenKind::LBrace);
            case '}':
                return op(1, TokenKind::RBrace);
            case ']':
                return op(1, TokenKind::RBracket);
            case ';':
                return op(1, TokenKind::Semicolon);
            case ',':
                return op(1, TokenKind::Comma);
            default:
                break;
        }
        if (is_digit(c)) return number();
        if (is_alpha(c)) return name();
        return error("unexpected symbol");
    }

    Err op(std::size_t len, TokenKind k) {
        pos_ += len;
        push(k);
        return {};
    }

    Err name() {
        const std::size_t start = pos_;
        while (pos_ < src_.size() && is_alnum(at(pos_))) ++pos_;
        const std::string_view word = src_.substr(start, pos_ - start);
        // Keywords are 2 to 8 lower-case letters; only those words are looked up.
        if (word.size() >= 2 && word.size() <= 8 && word[0] >= 'a' && word[0] <= 'w') {
            const std::uint8_t bit = static_cast<std::uint8_t>(1u << static_cast<unsigned>(dialect_));
            for (const auto& kw : kKeywords) {
                if (kw.word.size() == word.size() && kw.word[0] == word[0] && kw.word == word &&
                    (kw.dialects & bit)) {
                    push(kw.kind);
                    return {};
                }
            }
        }
        push_text(TokenKind::Name, word);
        return {};
    }

    // "[" "="* "[" at `p`: the level, or none.
    std::optional<std::size_t> long_open_level(std::size_t p) const {
        if (at(p) != '[') return std::nullopt;
        std::size_t q = p + 1, level = 0;
        while (at(q) == '=' && has(q)) ++q, ++level;
        if (has(q) && at(q) == '[') return level;
        return std::nullopt;
    }

    // Drops one CR and then one LF directly after an opening long bracket.
    void skip_first_newline() {
        if (at(pos_) == '\r' && has(pos_)) ++pos_;
        if (at(pos_) == '\n' && has(pos_)) {
            ++pos_;
            newline();
        }
    }

    // Long string or comment of the 4.0 / 5.5 form, at an opening bracket of `level`.
    Err long_bracket(std::size_t level, bool is_comment) {
        pos_ += level + 2;
        skip_first_newline();
        const std::size_t start = pos_;
        while (true) {
            if (!has(pos_)) return error(is_comment ? "unfinished long comment" : "unfinished long string");
            const unsigned char c = at(pos_);
            if (c == '\n') {
                newline();
                ++pos_;
            } else if (c == ']') {
                std::size_t q = pos_ + 1, n = 0;
                while (n < level && at(q) == '=' && has(q)) ++q, ++n;
                if (n == level && at(q) == ']' && has(q)) {
                    if (!is_comment) push_text(TokenKind::String, src_.substr(start, pos_ - start));
                    pos_ = q + 1;
                    return {};
                }
                ++pos_;
            } else {
                ++pos_;
            }
        }
    }

    // The nesting "[[ ... ]]" of the 5.0 dialect.
    Err long_string_50(bool is_comment) {
        pos_ += 2;
        skip_first_newline();
        const std::size_t start = pos_;
        std::size_t depth = 0;
        while (true) {
            if (!has(pos_)) return error(is_comment ? "unfinished long comment" : "unfinished long string");
            const unsigned char c = at(pos_);
            if (c == '\n') {
                newline();
                ++pos_;
            } else if (c == '[' && at(pos_ + 1) == '[') {
                ++depth;
                pos_ += 2;
            } else if (c == ']' && at(pos_ + 1) == ']') {
                if (depth == 0) {
                    if (!is_comment) push_text(TokenKind::String, src_.substr(start, pos_ - start));
                    pos_ += 2;
                    return {};
                }
                --depth;
                pos_ += 2;
            } else {
                ++pos_;
            }
        }
    }

    Err comment() {
        pos_ += 2;
        if (dialect_ == Dialect::Lua50) {
            if (at(pos_) == '[' && at(pos_ + 1) == '[') return long_string_50(true);
        } else if (auto level = long_open_level(pos_)) {
            if (auto err = long_bracket(*level, true)) return err;
            if (dialect_ == Dialect::Lua40) skip_line();
            return {};
        }
        skip_line();
        return {};
    }

    void skip_line() {
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
    }

    Err quoted_string(unsigned char quote) {
        ++pos_;
        const std::size_t start = pos_;
        bool escaped = false;
        std::string out;
        while (true) {
            if (!has(pos_)) return error("unfinished string");
            const unsigned char c = at(pos_);
            if (c == quote) {
                ++pos_;
                break;
            }
            if (c == '\n') return error("unfinished string");
            if (c != '\\') {
                // Copy a run of plain bytes at once.
                std::size_t q = pos_ + 1;
                while (q < src_.size() && src_[q] != static_cast<char>(quote) && src_[q] != '\n' &&
                       src_[q] != '\\')
                    ++q;
                out.append(src_.substr(pos_, q - pos_));
                pos_ = q;
                continue;
            }
            ++pos_;  // the backslash
            escaped = true;
            if (!has(pos_)) return error("unfinished escape");
            if (auto err = escape(out)) return err;
        }
        if (escaped) {
            push_owned(TokenKind::String, out);
        } else {
            push_text(TokenKind::String, src_.substr(start, pos_ - 1 - start));
        }
        return {};
    }

    Err escape(std::string& out) {
        const unsigned char e = at(pos_);
        switch (e) {
            case '\n':
                out.push_back('\n');
                newline();
                ++pos_;
                return {};
            case '\\':
            case '"':
            case '\'':
                out.push_back(static_cast<char>(e));
                ++pos_;
                return {};
            case 'a':
                out.push_back('\a');
                ++pos_;
                return {};
            case 'b':
                out.push_back('\b');
                ++pos_;
                return {};
            case 'f':
                out.push_back('\f');
                ++pos_;
                return {};
            case 'n':
                out.push_back('\n');
                ++pos_;
                return {};
            case 'r':
                out.push_back('\r');
                ++pos_;
                return {};
            case 't':
                out.push_back('\t');
                ++pos_;
                return {};
            case 'v':
                out.push_back('\v');
                ++pos_;
                return {};
            case '[':
            case ']':
                if (dialect_ != Dialect::Lua50) return error("invalid escape sequence");
                out.push_back(static_cast<char>(e));
                ++pos_;
                return {};
            case 'x': {
                if (!is55()) return error("invalid escape sequence");
                ++pos_;
                int v = 0;
                for (int i = 0; i < 2; ++i) {
                    const int h = read_hex_digit();
                    if (h < 0) return error("hexadecimal digit expected");
                    v = v * 16 + h;
                }
                out.push_back(static_cast<char>(v));
                return {};
            }
            case 'z':
                if (!is55()) return error("invalid escape sequence");
                ++pos_;
                while (has(pos_) && num::is_number_space(at(pos_))) {
                    if (at(pos_) == '\n') newline();
                    ++pos_;
                }
                return {};
            case 'u':
                return utf8_escape(out);
            default:
                break;
        }
        if (is_digit(e)) {
            int v = e - '0';
            ++pos_;
            if (is_digit(at(pos_)) && has(pos_)) {
                v = v * 10 + (at(pos_) - '0');
                ++pos_;
                if (is_digit(at(pos_)) && has(pos_) && v * 10 + (at(pos_) - '0') <= 255) {
                    v = v * 10 + (at(pos_) - '0');
                    ++pos_;
                }
            }
            out.push_back(static_cast<char>(v));
            return {};
        }
        return error("invalid escape sequence");
    }

    int read_hex_digit() {
        if (!has(pos_)) return -1;
        const int h = hex_value(at(pos_));
        if (h >= 0) ++pos_;
        return h;
    }

    Err utf8_escape(std::string& out) {
        if (!is55()) return error("invalid escape sequence");
        ++pos_;
        if (!has(pos_) || at(pos_) != '{') return error("missing `{` in \\u{xxxx}");
        ++pos_;
        std::uint64_t v = 0;
        int digits = 0;
        while (has(pos_) && hex_value(at(pos_)) >= 0) {
            if (digits == 8) return error("UTF-8 value too large");
            v = v * 16 + static_cast<std::uint64_t>(hex_value(at(pos_)));
            ++digits;
            ++pos_;
        }
        if (digits == 0) return error("hexadecimal digit expected in \\u{...}");
        if (!has(pos_) || at(pos_) != '}') return error("missing `}` in \\u{xxxx}");
        ++pos_;
        if (v >= 0x110000) return error("UTF-8 value too large");
        const auto cp = static_cast<std::uint32_t>(v);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Surrogates are written in the same three-byte form.
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
        return {};
    }

    Err number() {
        const std::size_t start = pos_;
        const bool hex_allowed = dialect_ != Dialect::Lua50;
        if (hex_allowed && at(pos_) == '0' && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'X') && has(pos_ + 1)) {
            pos_ += 2;
            const std::size_t body = pos_;
            while (has(pos_) && (hex_value(at(pos_)) >= 0 || at(pos_) == '.')) ++pos_;
            const std::size_t mant_end = pos_;
            bool has_p = false;
            if (has(pos_) && (at(pos_) == 'p' || at(pos_) == 'P')) {
                has_p = true;
                ++pos_;
                if (has(pos_) && (at(pos_) == '+' || at(pos_) == '-')) ++pos_;
                while (has(pos_) && is_digit(at(pos_))) ++pos_;
            }
            return hex_number(src_.substr(body, mant_end - body), src_.substr(mant_end, pos_ - mant_end),
                              has_p);
        }
        while (has(pos_) && (is_digit(at(pos_)) || at(pos_) == '.')) ++pos_;
        if (has(pos_) && (at(pos_) == 'e' || at(pos_) == 'E')) {
            ++pos_;
            if (has(pos_) && (at(pos_) == '+' || at(pos_) == '-')) ++pos_;
            while (has(pos_) && is_digit(at(pos_))) ++pos_;
        }
        const std::string_view text = src_.substr(start, pos_ - start);
        if (is55() && text.find_first_of(".e") == std::string_view::npos) {
            std::int64_t v = 0;
            auto r = std::from_chars(text.data(), text.data() + text.size(), v, 10);
            if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
                push(TokenKind::Integer).integer = v;
                return {};
            }
        }
        auto r = num::str_to_number(text);
        if (!r || r->consumed != text.size()) return error(fmt::format("malformed number '{}'", text));
        push(TokenKind::Number).number = r->value;
        return {};
    }

    Err hex_number(std::string_view mant, std::string_view exp, bool has_p) {
        if (is55() && !has_p && mant.find('.') == std::string_view::npos && !mant.empty()) {
            std::uint64_t v = 0;
            auto r = std::from_chars(mant.data(), mant.data() + mant.size(), v, 16);
            if (r.ec == std::errc() && r.ptr == mant.data() + mant.size() &&
                v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                push(TokenKind::Integer).integer = static_cast<std::int64_t>(v);
                return {};
            }
        }
        double value = 0;
        std::size_t i = 0;
        while (i < mant.size() && mant[i] != '.')
            value = value * 16 + hex_value(static_cast<unsigned char>(mant[i++]));
        if (i < mant.size()) {
            ++i;  // the point
            double weight = 1.0 / 16;
            for (; i < mant.size(); ++i) {
                const int h = hex_value(static_cast<unsigned char>(mant[i]));
                if (h < 0) return error("malformed number");  // a second point
                value += h * weight;
                weight /= 16;
            }
        }
        if (has_p) {
            std::string_view e = exp.substr(1);
            bool neg = false;
            if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
                neg = e[0] == '-';
                e.remove_prefix(1);
            }
            if (e.empty()) return error("malformed number");
            std::int64_t ev = 0;
            for (char ch : e) {
                ev = ev * 10 + (ch - '0');
                if (ev > 2147483648LL) return error("malformed number");
            }
            if (neg) ev = -ev;
            if (ev > std::numeric_limits<std::int32_t>::max()) return error("malformed number");
            if (ev != 0) value = std::ldexp(value, static_cast<int>(ev));
        }
        push(TokenKind::Number).number = value;
        return {};
    }

    std::string_view src_;
    Dialect dialect_;
    std::size_t pos_ = 0;
    std::uint64_t line_ = 1;
    Token* out_ = nullptr;
    bool produced_ = false;
    bool done_ = false;
    std::optional<ScriptError> error_;
    std::vector<std::unique_ptr<char[]>> owned_;  // texts of strings with escapes
};

}  // namespace lex

std::string_view token_kind_text(TokenKind kind) {
    return kKindText[static_cast<std::size_t>(kind)];
}

std::string Token::display() const {
    switch (kind) {
        case TokenKind::Name:
            return std::string(text());
        case TokenKind::String:
            return utf8_lossy(text());
        case TokenKind::Number:
            return num::format_float(number, 16);
        case TokenKind::Integer:
            return num::format_integer(integer);
        default:
            return std::string(token_kind_text(kind));
    }
}

namespace lex {
LuaResult<TokenList> tokenize(std::string_view source, Dialect dialect) {
    Scanner scanner(source, dialect);
    TokenList list;
    list.tokens.reserve(source.size() / 6 + 16);
    for (;;) {
        Token& t = list.tokens.emplace_back();
        scanner.next(t);
        if (scanner.error()) return fail(*scanner.error());
        if (t.kind == TokenKind::Eof) break;
    }
    list.owned = scanner.take_owned();
    return list;
}
}  // namespace lex

TokenStream::TokenStream(std::string_view source, Dialect dialect)
    : scanner_(std::make_unique<lex::Scanner>(source, dialect)) {
    scanner_->next(cur_);
}

TokenStream::~TokenStream() = default;

const Token& TokenStream::peek() {
    if (cur_.kind == TokenKind::Eof) return cur_;
    if (!has_next_) {
        scanner_->next(next_);
        has_next_ = true;
    }
    return next_;
}

void TokenStream::advance() {
    if (cur_.kind == TokenKind::Eof) return;
    if (has_next_) {
        cur_ = next_;
        has_next_ = false;
    } else {
        scanner_->next(cur_);
    }
}

std::optional<ScriptError> TokenStream::finish() {
    Token rest;
    if (!scanner_->error()) do
            scanner_->next(rest);
        while (rest.kind != TokenKind::Eof);
    return scanner_->error();
}

}  // namespace ks::lua
