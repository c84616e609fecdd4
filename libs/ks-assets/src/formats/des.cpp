// Description text parser: line tokens, a stack of open blocks, conversions on demand.
//
// Windows-1252 maps every byte to exactly one character, so the parser works on the raw bytes
// (one byte, one character) and turns only the texts it keeps into UTF-8 (the shared retail
// code-page decoder). Each line is cut into
// tokens (open, close, section header, key record); the line's first token decides what the
// line is, and the number of close tokens on the line says how many blocks it closes. Open
// blocks live on a stack whose bottom is the document; a block is appended to its parent when
// it closes, which keeps the parent's entries in file order.
#include "ks/assets/formats/des.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "file_bytes.hpp"
#include "ks/assets/text/text.hpp"

namespace ks::des {
namespace {

using Span = std::basic_string_view<std::uint8_t>;

std::string text_of(Span s) {
    return text::decode_code_page(Bytes(s.data(), s.size()), text::CodePage::Windows1252);
}

// White space among the characters Windows-1252 can produce: tab to carriage return, space,
// and the no-break space.
bool is_ws(std::uint8_t b) {
    return (b >= 0x09 && b <= 0x0D) || b == 0x20 || b == 0xA0;
}

Span trim(Span s) {
    while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
    return s;
}

// Trimming of UTF-8 text by the Unicode white-space property.
std::size_t ws_len_front(std::string_view s) {
    if (s.empty()) return 0;
    const auto c0 = static_cast<unsigned char>(s[0]);
    if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
    if (s.size() >= 2 && c0 == 0xC2 &&
        (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0))
        return 2;
    if (s.size() >= 3) {
        const char32_t c = (char32_t{c0 & 0x0Fu} << 12) |
                           (char32_t(static_cast<unsigned char>(s[1]) & 0x3Fu) << 6) |
                           (static_cast<unsigned char>(s[2]) & 0x3Fu);
        if ((c0 & 0xF0) == 0xE0 && (c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                                    c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000))
            return 3;
    }
    return 0;
}

std::size_t ws_len_back(std::string_view s) {
    for (std::size_t n : {1u, 2u, 3u}) {
        if (s.size() < n) break;
        const std::string_view tail = s.substr(s.size() - n);
        if (ws_len_front(tail) == n) return n;
    }
    return 0;
}

std::string_view trim_text(std::string_view s) {
    while (std::size_t n = ws_len_front(s)) s.remove_prefix(n);
    while (std::size_t n = ws_len_back(s)) s.remove_suffix(n);
    return s;
}

std::vector<std::string_view> split_commas(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = s.find(',', start);
        out.push_back(trim_text(
            s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::optional<std::uint32_t> read_uint(std::string_view s) {
    s = trim_text(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<float> read_float(std::string_view s) {
    s = trim_text(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    const auto f = static_cast<float>(v);
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

struct Token {
    enum Kind : std::uint8_t { Open, Close, Section, Record } kind;
    Span a;  // section name, or record key
    Span b;  // record value
};

struct Line {
    Span raw;  // as read, without the line feed
    std::uint64_t number;
};

// Why a line cannot be tokenised.
enum class LineFault : std::uint8_t { None, NoClosingBracket, EmptyKey };

// The comment starts at "//" at the very start of the raw value or behind a space, tab, line
// feed, form feed or carriage return; anywhere else "//" belongs to the value.
Span cut_comment(Span raw) {
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '/' || raw[i + 1] != '/') continue;
        if (i == 0) return raw.substr(0, 0);
        const std::uint8_t before = raw[i - 1];
        if (before == ' ' || before == '\t' || before == '\n' || before == '\f' || before == '\r')
            return raw.substr(0, i);
    }
    return raw;
}

LineFault tokenize(Span line, std::vector<Token>& out) {
    out.clear();
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && is_ws(line[i])) ++i;
        if (i >= line.size()) return LineFault::None;
        if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') return LineFault::None;
        const std::uint8_t c = line[i];
        if (c == '{' || c == '}') {
            out.push_back({c == '{' ? Token::Open : Token::Close, {}, {}});
            ++i;
            continue;
        }
        if (c == '[') {
            const std::size_t close = line.find(']', i + 1);
            if (close == Span::npos) return LineFault::NoClosingBracket;
            out.push_back({Token::Section, trim(line.substr(i + 1, close - i - 1)), {}});
            i = close + 1;
            continue;
        }
        std::size_t k = i;
        while (k < line.size() && !is_ws(line[k]) && line[k] != '=') ++k;
        const Span key = line.substr(i, k - i);
        std::size_t j = k;
        while (j < line.size() && is_ws(line[j])) ++j;
        if (j >= line.size() || line[j] != '=') return LineFault::None;  // not a record: the line ends
        if (key.empty()) return LineFault::EmptyKey;
        const std::size_t brace = line.find('}', j + 1);
        const Span raw = line.substr(j + 1, brace == Span::npos ? Span::npos : brace - j - 1);
        out.push_back({Token::Record, key, trim(cut_comment(raw))});
        if (brace == Span::npos) return LineFault::None;
        i = brace;
    }
}

// Retail texts nest a few levels; a hostile text could nest thousands, which every recursive
// walk of the tree (and its destruction) would pay for in stack.
constexpr std::size_t kMaxDepth = 256;

class Parser {
  public:
    Result<DesDocument> run(Bytes bytes) {
        const Span all(bytes.data(), bytes.size());
        std::vector<Line> lines;
        std::size_t start = 0;
        std::uint64_t number = 1;
        while (true) {
            const std::size_t lf = all.find('\n', start);
            lines.push_back({all.substr(start, lf == Span::npos ? Span::npos : lf - start), number++});
            if (lf == Span::npos) break;
            start = lf + 1;
        }

        stack_.emplace_back();
        std::vector<Token> tokens;
        for (std::size_t li = 0; li < lines.size(); ++li) {
            const Line& line = lines[li];
            switch (tokenize(line.raw, tokens)) {
                case LineFault::None:
                    break;
                case LineFault::NoClosingBracket:
                    return fail(KsError(ErrorKind::Parse, "malformed section header: no closing ']'")
                                    .withf("line {}", text_of(line.raw)));
                case LineFault::EmptyKey:
                    return fail(KsError(ErrorKind::Parse, "des record has an empty key")
                                    .withf("line {}", text_of(line.raw)));
            }
            std::size_t closes = 0;
            for (const Token& t : tokens) closes += t.kind == Token::Close ? 1 : 0;
            if (tokens.empty()) {
                stack_.back().entries.push_back({DesItem{text_of(line.raw)}});
                continue;
            }
            const Token& first = tokens.front();
            switch (first.kind) {
                case Token::Record:
                    stack_.back().entries.push_back(
                        {DesValue{text_of(line.raw), text_of(first.a), text_of(first.b)}});
                    break;
                case Token::Section: {
                    DesBlock block;
                    block.header_line = text_of(line.raw);
                    block.name = text_of(first.a);
                    bool open_now = false;
                    for (std::size_t t = 1; t < tokens.size(); ++t)
                        open_now = open_now || tokens[t].kind == Token::Open;
                    if (!open_now) {
                        const bool has_next = li + 1 < lines.size();
                        if (!has_next ||
                            trim(lines[li + 1].raw) != Span(reinterpret_cast<const std::uint8_t*>("{"), 1))
                            return fail(
                                KsError(ErrorKind::Parse,
                                        fmt::format("des line {}: section '{}' is not followed by '{{'",
                                                    line.number, block.name))
                                    .withf("found {}",
                                           has_next ? text_of(lines[li + 1].raw) : std::string()));
                        block.open_line = text_of(lines[li + 1].raw);
                        ++li;
                    }
                    if (stack_.size() > kMaxDepth)
                        return fail(ErrorKind::Limit, "des line {}: sections nest deeper than {}",
                                    line.number, kMaxDepth);
                    stack_.push_back(std::move(block));
                    break;
                }
                case Token::Close:
                    break;
                case Token::Open:
                    return fail(
                        KsError(ErrorKind::Parse, fmt::format("des line {}: unexpected '{{'", line.number))
                            .withf("found {}", text_of(line.raw)));
            }
            if (closes > 0) {
                if (auto closed = close(closes, line); !closed) return fail(std::move(closed.error()));
            }
        }
        if (stack_.size() > 1) {
            std::string names;
            for (std::size_t i = 1; i < stack_.size(); ++i) {
                if (i > 1) names += ", ";
                names += stack_[i].name;
            }
            return fail(ErrorKind::Schema, "des file ends with {} unclosed section(s): {}", stack_.size() - 1,
                        names);
        }
        return std::move(stack_.front());
    }

  private:
    Result<void> close(std::size_t count, const Line& line) {
        for (std::size_t n = 0; n < count; ++n) {
            if (stack_.empty()) return fail(ErrorKind::Internal, "des: block stack underflow while closing");
            if (stack_.size() == 1)
                return fail(KsError(ErrorKind::Parse, fmt::format("des line {}: unmatched '}}'", line.number))
                                .withf("line {}", text_of(line.raw)));
            DesBlock done = std::move(stack_.back());
            stack_.pop_back();
            if (n == 0) done.close_line = text_of(line.raw);
            stack_.back().entries.push_back({std::move(done)});
        }
        return {};
    }

    std::vector<DesBlock> stack_;
};

}  // namespace

std::optional<std::uint32_t> DesValue::as_int() const {
    return read_uint(value);
}

std::optional<std::int32_t> DesValue::as_signed() const {
    std::string_view s = trim_text(value);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 2147483648LL) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

std::optional<float> DesValue::as_float() const {
    return read_float(value);
}

std::optional<std::vector<std::uint32_t>> DesValue::number_list() const {
    std::vector<std::uint32_t> out;
    for (std::string_view piece : split_commas(value)) {
        auto n = read_uint(piece);
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

std::optional<std::vector<float>> DesValue::float_list() const {
    std::vector<float> out;
    for (std::string_view piece : split_commas(value)) {
        auto f = read_float(piece);
        if (!f) return std::nullopt;
        out.push_back(*f);
    }
    return out;
}

std::optional<std::string> DesValue::unquoted() const {
    const std::string_view s = trim_text(value);
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
    return std::string(s.substr(1, s.size() - 2));
}

const DesBlock* DesBlock::child(std::string_view wanted) const {
    for (const auto& e : entries)
        if (const DesBlock* b = e.block(); b && b->name == wanted) return b;
    return nullptr;
}

const DesValue* DesBlock::value(std::string_view key) const {
    for (const auto& e : entries)
        if (const DesValue* r = e.record(); r && r->key == key) return r;
    return nullptr;
}

Result<DesDocument> parse(Bytes bytes) {
    return Parser{}.run(bytes);
}

Result<DesDocument> read_file(const std::filesystem::path& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    return parse(*bytes);
}

Result<DesDocument> parse_with_anim(Bytes bytes) {
    auto doc = parse(bytes);
    if (!doc) return doc;
    if (doc->child("AnimData")) return doc;
    std::string names;
    for (const auto& e : doc->entries) {
        if (const DesBlock* b = e.block()) {
            if (!names.empty()) names += ", ";
            names += b->name;
        }
    }
    return fail(ErrorKind::Schema, "bor has no [{}] section; top-level sections were [{}]", "AnimData",
                names);
}

Result<DesDocument> load_with_anim(const std::filesystem::path& path) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    return parse_with_anim(*bytes);
}

std::optional<std::array<float, 3>> value_vec3(const DesValue& value) {
    auto list = value.float_list();
    if (!list || list->size() != 3) return std::nullopt;
    return std::array<float, 3>{(*list)[0], (*list)[1], (*list)[2]};
}

std::optional<AnimDataEntry> read_anim_data_entry(const DesBlock& block) {
    const DesValue* n = block.value("N");
    if (!n) return std::nullopt;
    auto name = n->unquoted();
    if (!name) return std::nullopt;
    AnimDataEntry entry;
    entry.name = std::move(*name);
    for (const auto& e : block.entries) {
        const DesBlock* sv = e.block();
        if (!sv || sv->name.size() < 2 || sv->name.compare(0, 2, "SV") != 0) continue;
        if (!entry.sv) {
            const DesValue* t = sv->value("T");
            const DesValue* p = sv->value("P");
            const DesValue* rre = sv->value("Rre");
            const DesValue* rim = sv->value("Rim");
            auto tv = t ? t->as_float() : std::nullopt;
            auto pv = p ? value_vec3(*p) : std::nullopt;
            auto rrev = rre ? rre->as_float() : std::nullopt;
            auto rimv = rim ? value_vec3(*rim) : std::nullopt;
            if (tv && pv && rrev && rimv) entry.sv = AnimDataSv{*tv, *pv, *rrev, *rimv};
        }
        for (const auto& ve : sv->entries) {
            const DesBlock* v = ve.block();
            if (!v || v->name.empty() || v->name.front() != 'V') continue;
            const DesValue* i = v->value("I");
            const DesValue* p = v->value("P");
            const DesValue* w = v->value("W");
            auto iv = i ? i->as_int() : std::nullopt;
            auto pv = p ? value_vec3(*p) : std::nullopt;
            auto wv = w ? w->as_float() : std::nullopt;
            if (iv && pv && wv) entry.points.push_back({*iv, *pv, *wv});
        }
    }
    if (const DesValue* id = block.value("Id")) entry.id = id->as_int();
    if (const DesValue* f = block.value("F")) entry.f = f->as_signed();
    return entry;
}

std::vector<AnimDataEntry> anim_data(const DesBlock& block) {
    std::vector<AnimDataEntry> out;
    const DesBlock* anim = block.child("AnimData");
    if (!anim) return out;
    for (const auto& e : anim->entries)
        if (const DesBlock* b = e.block())
            if (auto entry = read_anim_data_entry(*b)) out.push_back(std::move(*entry));
    return out;
}

}  // namespace ks::des
