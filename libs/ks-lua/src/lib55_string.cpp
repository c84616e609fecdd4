// The 5.5 string functions that are not the game dialect's own: format, reverse, match and
// gmatch. format, match and gmatch are adaptors: they hold the game dialect's `format` and
// `strfind` (captured when the environment is opened), convert their arguments and reshape
// the results, so patterns, conversions and their messages are the game dialect's.
#include <algorithm>
#include <memory>

#include "lib55.hpp"

namespace ks::lua::stdlib55 {

namespace {

std::string subject_text(const Value& v) {
    if (auto t = v.to_text()) return std::string((*t)->view());
    return {};
}

// The 5.5 results of one strfind call: its captures, else the matched text, else one nil.
std::vector<Value> find_to_match(std::string_view subject, std::vector<Value> r) {
    if (r.empty() || r[0].is_nil()) return {Value()};
    if (r.size() > 2)
        return std::vector<Value>(std::make_move_iterator(r.begin() + 2), std::make_move_iterator(r.end()));
    const auto len = static_cast<std::int64_t>(subject.size());
    std::int64_t start = 0, end = 0;
    if (auto s = r[0].to_integer()) start = std::max<std::int64_t>(*s, 1) - 1;
    if (r.size() > 1) {
        if (auto e = r[1].to_integer()) end = std::min(std::max<std::int64_t>(*e, 0), len);
    }
    if (end < start) return {Value::from_bytes("")};
    return {Value::from_bytes(
        subject.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)))};
}

}  // namespace

void open_string_additions(const Rc<Table>& globals, const Rc<Table>& string) {
    const Value format = globals->raw_get(Value::from_bytes("format"));
    set_field(string, "format", fn([format](LuaState& state, Args a) -> Results {
                  std::vector<Value> args;
                  args.reserve(a.size());
                  for (const Value& v : a) {
                      if (v.tag() == Tag::Boolean || interp55::get_metamethod(v, "__tostring")) {
                          auto s = interp55::tostring(state, v, interp55::kDialect55);
                          if (!s) return fail(std::move(s.error()));
                          args.push_back(Value::string(std::move(*s)));
                      } else if (v.tag() == Tag::Integer) {
                          args.push_back(Value::number(static_cast<double>(v.as_integer())));
                      } else {
                          args.push_back(v);
                      }
                  }
                  return interp55::call_value(state, format, std::move(args));
              }));
    set_field(string, "reverse", fn([](LuaState&, Args a) -> Results {
                  std::string s = subject_text(arg(a, 0));
                  std::reverse(s.begin(), s.end());
                  return std::vector<Value>{Value::from_bytes(s)};
              }));
    const Value strfind = globals->raw_get(Value::from_bytes("strfind"));
    set_field(string, "match", fn([strfind](LuaState& state, Args a) -> Results {
                  const std::string subject = subject_text(arg(a, 0));
                  std::vector<Value> args =
                      interp55::game_dialect_args(a.first(std::min<std::size_t>(a.size(), 3)));
                  auto r = interp55::call_value(state, strfind, std::move(args));
                  if (!r) return r;
                  return find_to_match(subject, std::move(*r));
              }));
    set_field(string, "gmatch", fn([strfind](LuaState&, Args a) -> Results {
                  auto position = std::make_shared<std::int64_t>(1);
                  const Value subject = arg(a, 0), pattern = arg(a, 1);
                  return std::vector<Value>{fn([strfind, subject, pattern, position](LuaState& state,
                                                                                     Args) -> Results {
                      const std::string text = subject_text(subject);
                      const auto len = static_cast<std::int64_t>(text.size());
                      if (*position > len + 1) return std::vector<Value>{Value()};
                      auto r = interp55::call_value(
                          state, strfind, {subject, pattern, Value::number(static_cast<double>(*position))});
                      if (!r) return r;
                      if (r->size() >= 2) {
                          auto s = (*r)[0].to_integer();
                          auto e = (*r)[1].to_integer();
                          if (s && e) {
                              *position = std::max(*s, *e) + 1;
                              return find_to_match(text, std::move(*r));
                          }
                      }
                      *position = len + 2;
                      return std::vector<Value>{Value()};
                  })};
              }));
}

}  // namespace ks::lua::stdlib55
