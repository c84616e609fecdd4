// The stream script reader: one forward walk over a music script's text with a cursor.
//
// Statements are recognised by their first name: block words end the block, `if` chains are read
// branch by branch (every branch is read, so its nesting, steps and errors count, but only the
// taken branch's calls are kept), function bodies are read in place, keyword statements and
// assignments are stepped over, and a name directly followed by "{" is a collected call. Values
// and tables are read recursively with a depth that stops at 16, and every statement, skipped
// byte, table or argument entry and value counts one step, so a read is bounded whatever the
// text holds. The only failures are the three limits.
#include <string>

#include "ks/assets/text/text.hpp"
#include "ks/sound/stream/stream.hpp"
#include "text_scan.hpp"

namespace ks::sound::stream_script {
namespace {

bool stream_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool stream_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool stream_name_char(char c) {
    return stream_name_start(c) || (c >= '0' && c <= '9');
}
bool stream_digit(char c) {
    return c >= '0' && c <= '9';
}

class Cursor {
  public:
    Cursor(std::string_view text, bool addon, bool addon2) : text_(text), addon_(addon), addon2_(addon2) {}

    Result<void> read_block(std::uint32_t depth, std::vector<StreamCall>& calls);

  private:
    bool at_end() const { return pos_ >= text_.size(); }
    char byte() const { return at_end() ? '\0' : text_[pos_]; }
    char byte_at(std::size_t at) const { return at < text_.size() ? text_[at] : '\0'; }

    Result<void> step() {
        if (steps_ < UINT64_MAX) ++steps_;
        if (steps_ > kMaxSteps) return step_limit();
        return {};
    }
    static Unexpected step_limit() {
        return fail(ErrorKind::Limit, "stream script: over {} parse steps", kMaxSteps);
    }

    // A list entry that consumed nothing (a table past the depth bound, read as an empty table
    // at the same place) would be read again and again until the step bound fails the read: the
    // state repeats exactly, so fail with that same error at once instead of spinning.
    bool stalled(std::size_t entry_start) const { return pos_ == entry_start; }

    // Skips a comment at the cursor ("--" already seen there): a long one to "]]", else to the
    // line feed, which is left in place.
    void skip_comment() {
        pos_ += 2;
        if (byte() == '[' && byte_at(pos_ + 1) == '[') {
            const std::size_t close = text_.find("]]", pos_ + 2);
            pos_ = close == std::string_view::npos ? text_.size() : close + 2;
            return;
        }
        const std::size_t lf = text_.find('\n', pos_);
        pos_ = lf == std::string_view::npos ? text_.size() : lf;
    }

    void skip_space() {
        while (!at_end()) {
            if (stream_space(byte())) {
                ++pos_;
            } else if (byte() == '-' && byte_at(pos_ + 1) == '-') {
                skip_comment();
            } else {
                break;
            }
        }
    }

    std::string_view read_name() {
        if (!stream_name_start(byte())) return {};
        const std::size_t start = pos_;
        while (!at_end() && stream_name_char(byte())) ++pos_;
        return text_.substr(start, pos_ - start);
    }
    std::string_view peek_name() {
        const std::size_t start = pos_;
        std::string_view name = read_name();
        pos_ = start;
        return name;
    }
    void consume_word(std::string_view word) {
        if (!word.empty() && peek_name() == word) pos_ += word.size();
    }

    std::string read_string() {
        const char quote = byte();
        ++pos_;
        std::string bytes;
        while (!at_end()) {
            const char c = byte();
            ++pos_;
            if (c == quote) break;
            if (c == '\\') {
                if (at_end()) break;
                bytes.push_back(byte());
                ++pos_;
                continue;
            }
            bytes.push_back(c);
        }
        return text::decode_utf8_lossy(
            Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    std::optional<double> read_number() {
        const std::size_t start = pos_;
        if (byte() == '-') ++pos_;
        while (!at_end() && (stream_digit(byte()) || byte() == '.')) ++pos_;
        return text_scan::decimal_number<double>(text_.substr(start, pos_ - start));
    }

    void skip_long_string() {
        const std::size_t close = text_.find("]]", pos_ + 2);
        pos_ = close == std::string_view::npos ? text_.size() : close + 2;
    }

    Result<void> skip_statement(std::uint32_t depth);
    Result<void> skip_group();
    Result<bool> read_condition();
    Result<void> read_if_chain(std::uint32_t depth, std::vector<StreamCall>& calls);
    Result<StreamTable> read_table(std::uint32_t depth);
    Result<std::optional<StreamValue>> read_value(std::uint32_t depth);
    Result<std::vector<StreamValue>> read_args(std::uint32_t depth);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::uint64_t steps_ = 0;
    bool addon_;
    bool addon2_;
};

Result<void> Cursor::read_block(std::uint32_t depth, std::vector<StreamCall>& calls) {
    if (depth > kMaxNesting) return fail(ErrorKind::Limit, "stream script: nesting over {}", kMaxNesting);
    for (;;) {
        if (auto s = step(); !s) return s;
        skip_space();
        const std::string_view word = peek_name();
        if (word.empty()) return {};
        if (word == "end" || word == "else" || word == "elseif" || word == "until") return {};
        if (word == "do" || word == "for" || word == "local" || word == "while" || word == "return" ||
            word == "repeat") {
            if (auto s = skip_statement(depth); !s) return s;
            continue;
        }
        pos_ += word.size();
        if (word == "if") {
            if (auto s = read_if_chain(depth, calls); !s) return s;
            continue;
        }
        if (word == "function") {
            skip_space();
            if (!read_name().empty()) skip_space();
            if (byte() == '(') {
                if (auto s = skip_group(); !s) return s;
            }
            if (auto s = read_block(depth + 1, calls); !s) return s;
            skip_space();
            consume_word("end");
            continue;
        }
        skip_space();
        if (byte() == '(') {
            if (auto s = skip_group(); !s) return s;
        } else if (byte() == '=') {
            if (auto s = skip_statement(depth); !s) return s;
        } else if (byte() == '{') {
            auto table = read_table(depth + 1);
            if (!table) return fail(std::move(table.error()));
            calls.push_back({std::string(word), std::move(table->fields)});
        }
    }
}

Result<void> Cursor::read_if_chain(std::uint32_t depth, std::vector<StreamCall>& calls) {
    std::optional<std::vector<StreamCall>> kept;
    auto cond = read_condition();
    if (!cond) return fail(std::move(cond.error()));
    std::vector<StreamCall> then_calls;
    if (auto s = read_block(depth + 1, then_calls); !s) return s;
    bool taken = *cond;
    if (taken) kept = std::move(then_calls);
    for (;;) {
        skip_space();
        const std::string_view word = peek_name();
        if (word == "elseif") {
            pos_ += word.size();
            auto c = read_condition();
            if (!c) return fail(std::move(c.error()));
            std::vector<StreamCall> branch;
            if (auto s = read_block(depth + 1, branch); !s) return s;
            if (*c && !taken) {
                kept = std::move(branch);
                taken = true;
            }
        } else if (word == "else") {
            pos_ += word.size();
            std::vector<StreamCall> branch;
            if (auto s = read_block(depth + 1, branch); !s) return s;
            if (!taken) {
                kept = std::move(branch);
                taken = true;
            }
        } else {
            break;
        }
    }
    skip_space();
    consume_word("end");
    if (kept)
        for (auto& c : *kept) calls.push_back(std::move(c));
    return {};
}

Result<bool> Cursor::read_condition() {
    skip_space();
    bool negate = false;
    if (peek_name() == "not") {
        pos_ += 3;
        negate = true;
    }
    skip_space();
    const std::string_view name = read_name();
    bool flag = false;
    if (name == "SndAddon2Installed") flag = addon2_;
    if (name == "SndAddonInstalled") flag = addon_;
    skip_space();
    consume_word("then");
    return negate != flag;
}

Result<void> Cursor::skip_statement(std::uint32_t depth) {
    for (;;) {
        if (auto s = step(); !s) return s;
        while (!at_end()) {
            if (stream_space(byte()) && byte() != '\n') {
                ++pos_;
            } else if (byte() == '-' && byte_at(pos_ + 1) == '-') {
                skip_comment();
            } else {
                break;
            }
        }
        if (at_end() || byte() == '\n' || byte() == ';') return {};
        if (byte() == '(') return skip_group();
        if (byte() == '=') {
            ++pos_;
            skip_space();
            auto v = read_value(depth + 1);
            if (!v) return fail(std::move(v.error()));
            return {};
        }
        if (byte() == '{') {
            auto t = read_table(depth + 1);
            if (!t) return fail(std::move(t.error()));
            return {};
        }
        ++pos_;
    }
}

Result<void> Cursor::skip_group() {
    std::int32_t level = 0;
    while (!at_end()) {
        if (auto s = step(); !s) return s;
        const char c = byte();
        if (c == '\'' || c == '"') {
            (void)read_string();
            continue;
        }
        ++pos_;
        if (c == '(' && level < INT32_MAX) ++level;
        if (c == ')') {
            if (level > INT32_MIN) --level;
            if (level < 1) return {};
        }
    }
    return {};
}

Result<StreamTable> Cursor::read_table(std::uint32_t depth) {
    StreamTable table;
    if (depth > kMaxDepth) return table;
    skip_space();
    if (byte() != '{') return table;
    ++pos_;
    const std::uint32_t e = depth + 1;
    for (;;) {
        if (auto s = step(); !s) return fail(std::move(s.error()));
        skip_space();
        if (at_end()) return table;
        const char c = byte();
        if (c == ',' || c == ';') {
            ++pos_;
            continue;
        }
        if (c == '}') {
            ++pos_;
            return table;
        }
        if (c == '[') {
            std::int64_t level = 0;
            while (!at_end()) {
                const char b = byte();
                ++pos_;
                if (b == '[') ++level;
                if (b == ']' && --level < 1) break;
            }
            continue;
        }
        const std::size_t start = pos_;
        const std::string_view name = read_name();
        if (!name.empty()) {
            skip_space();
            if (byte() == '(') {
                auto args = read_args(e);
                if (!args) return fail(std::move(args.error()));
                table.push_item(StreamValue::call_of(std::string(name), std::move(*args)));
                continue;
            }
            if (byte() == '=') {
                ++pos_;
                skip_space();
                auto v = read_value(e);
                if (!v) return fail(std::move(v.error()));
                if (*v) table.fields.insert_or_assign(std::string(name), std::move(**v));
                continue;
            }
            if (byte() == '{') {
                auto inner = read_table(e);
                if (!inner) return fail(std::move(inner.error()));
                table.push_call({std::string(name), std::move(inner->fields)});
                continue;
            }
            pos_ = start;
        }
        auto v = read_value(e);
        if (!v) return fail(std::move(v.error()));
        if (*v) {
            if (stalled(start)) return step_limit();
            table.push_item(std::move(**v));
        } else {
            ++pos_;
        }
    }
}

Result<std::optional<StreamValue>> Cursor::read_value(std::uint32_t depth) {
    if (auto s = step(); !s) return fail(std::move(s.error()));
    if (depth > kMaxDepth) return std::optional<StreamValue>();
    skip_space();
    if (at_end()) return std::optional<StreamValue>();
    const char c = byte();
    if (c == '\'' || c == '"') return std::optional(StreamValue::text_of(read_string()));
    if (stream_digit(c) || c == '-') {
        auto n = read_number();
        if (!n) return std::optional<StreamValue>();
        return std::optional(StreamValue::number_of(*n));
    }
    if (c == '[') {
        if (byte_at(pos_ + 1) == '[') {
            skip_long_string();
            return std::optional(StreamValue::text_of(std::string()));
        }
        ++pos_;
        return std::optional<StreamValue>();
    }
    if (c == '{') {
        auto t = read_table(depth + 1);
        if (!t) return fail(std::move(t.error()));
        return std::optional(StreamValue::table_of(std::move(*t)));
    }
    if (stream_name_start(c)) {
        const std::string name(read_name());
        skip_space();
        if (byte() == '(') {
            auto args = read_args(depth);
            if (!args) return fail(std::move(args.error()));
            return std::optional(StreamValue::call_of(name, std::move(*args)));
        }
        if (name == "true" || name == "TRUE") return std::optional(StreamValue::number_of(1));
        if (name == "false" || name == "FALSE") return std::optional(StreamValue::number_of(0));
        return std::optional(StreamValue::name_of(name));
    }
    ++pos_;
    return std::optional<StreamValue>();
}

Result<std::vector<StreamValue>> Cursor::read_args(std::uint32_t depth) {
    std::vector<StreamValue> args;
    ++pos_;  // "("
    for (;;) {
        if (auto s = step(); !s) return fail(std::move(s.error()));
        skip_space();
        if (at_end()) return args;
        if (byte() == ')') {
            ++pos_;
            return args;
        }
        if (byte() == ',') {
            ++pos_;
            continue;
        }
        const std::size_t start = pos_;
        auto v = read_value(depth + 1);
        if (!v) return fail(std::move(v.error()));
        if (*v) {
            if (stalled(start)) return step_limit();
            if (args.size() < StreamTable::kMaxEntries) args.push_back(std::move(**v));
        } else {
            ++pos_;
        }
    }
}

}  // namespace

Result<std::vector<StreamCall>> read(std::string_view text, bool addon_installed, bool addon2_installed) {
    if (text.size() > kMaxTextBytes)
        return fail(ErrorKind::Limit, "stream script: {} bytes exceeds the {} bound", text.size(),
                    kMaxTextBytes);
    Cursor cursor(text, addon_installed, addon2_installed);
    std::vector<StreamCall> calls;
    if (auto s = cursor.read_block(0, calls); !s) return fail(std::move(s.error()));
    return calls;
}

}  // namespace ks::sound::stream_script
