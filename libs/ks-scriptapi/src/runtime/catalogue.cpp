// Recorded no-op functions and the member tables of the retail global tables.
#include "ks/scriptapi/runtime/catalogue.hpp"

#include <algorithm>
#include <string>

#include "ks/scriptapi/objects/objects.hpp"
#include "ks/scriptapi/runtime/host_function.hpp"

namespace ks::scriptapi {

namespace catalogue {

std::span<const RetailMember> lookup_members(std::string_view owner) {
    const auto rows = retail_members();
    auto first = std::lower_bound(rows.begin(), rows.end(), owner,
                                  [](const RetailMember& r, std::string_view o) { return r.owner < o; });
    auto last = std::upper_bound(first, rows.end(), owner,
                                 [](std::string_view o, const RetailMember& r) { return o < r.owner; });
    return rows.subspan(static_cast<std::size_t>(first - rows.begin()),
                        static_cast<std::size_t>(last - first));
}

}  // namespace catalogue

lua::Value recorded_stub(const RuntimeHandle& runtime, std::string_view name) {
    return HostFunction::with_context(
        name, [rt = runtime, key = std::string(name)](lua::LuaState&, Args) -> Results {
            auto w = rt->write("a recorded no-op function");
            w->census.record_noop(key);
            const std::string file = w->current_source;
            w->note_gap("recorded no-op", key, file);
            return std::vector<lua::Value>{};
        });
}

lua::LuaResult<lua::Rc<lua::Table>> member_table(const RuntimeHandle& runtime, std::string_view owner,
                                                 std::uint32_t depth) {
    lua::Rc<lua::Table> table = lua::Table::new_ref();
    if (depth > kMaxMemberDepth) return table;
    for (const auto& row : catalogue::lookup_members(owner)) {
        const std::string qualified = std::string(owner) + "." + std::string(row.member);
        lua::Value value;
        switch (row.kind) {
            case catalogue::MemberKind::Function:
            case catalogue::MemberKind::FunctionKind1:
                if (row.member == "new" && owner.starts_with("CGds"))
                    value = class_constructor(runtime, owner);
                else
                    value = recorded_stub(runtime, qualified);
                break;
            case catalogue::MemberKind::Table: {
                auto nested = member_table(runtime, qualified, depth + 1);
                if (!nested) return lua::fail(std::move(nested.error()));
                value = lua::Value::table(std::move(*nested));
                break;
            }
            case catalogue::MemberKind::Constant: {
                const auto known = catalogue::known_class_constants();
                auto it = std::find_if(known.begin(), known.end(), [&](const catalogue::KnownConstant& k) {
                    return k.owner == owner && k.member == row.member;
                });
                if (it == known.end()) continue;
                value = lua::Value::number(it->value);
                break;
            }
        }
        if (auto r = table->set(lua::Value::from_bytes(row.member), std::move(value)); !r)
            return lua::fail(std::move(r.error()));
    }
    return table;
}

}  // namespace ks::scriptapi
