// The event handler builds the value on an explicit stack of open containers, so nesting is
// bounded by the depth check and not by the C++ call stack.
#include "strict_json.hpp"

#include <vector>

namespace ks::strict_json {

namespace {

using json = nlohmann::json;

class Builder {
  public:
    Builder(Duplicates duplicates, std::size_t max_depth) : duplicates_(duplicates), max_depth_(max_depth) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool v) { return put(json(v)); }
    bool number_integer(json::number_integer_t v) { return put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return put(json(v)); }
    bool string(json::string_t& v) { return put(json(std::move(v))); }
    bool binary(json::binary_t&) { return error("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& k) {
        json& object = *stack_.back();
        if (object.contains(k)) {
            if (duplicates_ == Duplicates::Refuse) return error(fmt::format("duplicate field `{}`", k));
            object.erase(k);
        }
        key_ = std::move(k);
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        if (message_.empty()) message_ = fmt::format("at byte {}: {}", position, e.what());
        return false;
    }

    json& result() { return root_; }
    const std::string& message() const { return message_; }

  private:
    bool error(std::string message) {
        if (message_.empty()) message_ = std::move(message);
        return false;
    }
    // Places a finished value into the open container (or as the root) and answers its slot.
    json* place(json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        json& slot = top[key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(json&& container) {
        if (stack_.size() >= max_depth_) return error("recursion limit exceeded");
        stack_.push_back(place(std::move(container)));
        return true;
    }

    Duplicates duplicates_;
    std::size_t max_depth_;
    json root_;
    std::vector<json*> stack_;
    std::string key_;
    std::string message_;
};

}  // namespace

Result<nlohmann::json> parse(std::string_view text, Duplicates duplicates, std::size_t max_depth) {
    // nlohmann skips a leading byte-order mark; for these records it is not white space.
    if (text.starts_with("\xEF\xBB\xBF"))
        return fail(ErrorKind::Parse, "json: a byte-order mark is not JSON");
    Builder builder(duplicates, max_depth);
    bool ok = false;
    try {
        ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        return fail(ErrorKind::Parse, "json: {}", e.what());
    }
    if (!ok)
        return fail(ErrorKind::Parse, "json: {}", builder.message().empty() ? "invalid" : builder.message());
    return std::move(builder.result());
}

std::string describe(const nlohmann::json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case json::value_t::number_float:
            return fmt::format("floating point `{}`", value.get<double>());
        case json::value_t::string:
            return "a string";
        case json::value_t::array:
            return "a sequence";
        case json::value_t::object:
            return "a map";
        default:
            return "a value";
    }
}

}  // namespace ks::strict_json
