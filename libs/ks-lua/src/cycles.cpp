// The cycle collector: frees tables and functions that only reference cycles among themselves
// keep alive.
//
// Every table and function is linked into its thread's list when made and unlinked when
// freed. A collection counts, for each object in the list, the references the other objects
// report holding to it. An object whose reference count is higher is held from outside the
// list (a host variable, a running call, a state's globals, a function that reports nothing);
// everything such an object reaches is alive. What is left is garbage: the collector holds it,
// drops everything each garbage object holds, and lets go, so the counts fall to zero and the
// usual release frees the objects. A report may only leave references out, never invent one,
// or a live object could be taken for garbage.
#include <limits>
#include <vector>

#include "ks/lua/table.hpp"
#include "ks/lua/value.hpp"

namespace ks::lua {

namespace detail {

namespace {
// Set once the thread's list is gone (plain data, so it outlives the list).
thread_local bool t_list_gone = false;
}  // namespace

// A thread's list: a ring through a sentinel. When the thread ends, the objects still linked
// are detached (linked to themselves), so their later unlinking touches nothing else.
struct CycleList {
    CycleNode head{CycleNode::Sentinel{}};
    ~CycleList() {
        t_list_gone = true;
        CycleNode* n = head.next_;
        while (n != &head) {
            CycleNode* next = n->next_;
            n->prev_ = n->next_ = n;
            n = next;
        }
        head.prev_ = head.next_ = &head;
    }
};

namespace {
thread_local CycleList t_list;
}  // namespace

CycleNode::CycleNode(Tag kind) noexcept : kind_(kind) {
    if (t_list_gone) {
        prev_ = next_ = this;
        return;
    }
    CycleNode& head = t_list.head;
    prev_ = &head;
    next_ = head.next_;
    head.next_->prev_ = this;
    head.next_ = this;
}

CycleNode::~CycleNode() {
    prev_->next_ = next_;
    next_->prev_ = prev_;
}

class CycleCollector {
  public:
    static std::size_t run() {
        if (t_list_gone) return 0;
        CycleNode& head = t_list.head;
        std::vector<CycleNode*> nodes;
        for (CycleNode* n = head.next_; n != &head; n = n->next_) {
            n->internal_refs_ = 0;
            n->reachable_ = false;
            nodes.push_back(n);
        }
        // Count the references the objects hold to one another.
        struct Counter final : RefVisitor {
            void operator()(const Value& v) override {
                if (CycleNode* n = node_of(v); n && n->internal_refs_ < kSaturated) ++n->internal_refs_;
            }
        } counter;
        for (CycleNode* n : nodes) visit(n, counter);
        // Mark from the objects held from outside.
        struct Marker final : RefVisitor {
            std::vector<CycleNode*> pending;
            void operator()(const Value& v) override {
                CycleNode* n = node_of(v);
                if (n && !n->reachable_) {
                    n->reachable_ = true;
                    pending.push_back(n);
                }
            }
        } marker;
        for (CycleNode* n : nodes) {
            // A count of zero is an object not yet (or never) owned by a reference: not ours
            // to free. A saturated count compares as held from outside.
            const std::uint64_t refs = refs_of(n);
            if (refs == 0 || refs > n->internal_refs_ || n->internal_refs_ == kSaturated) {
                n->reachable_ = true;
                marker.pending.push_back(n);
            }
        }
        while (!marker.pending.empty()) {
            CycleNode* n = marker.pending.back();
            marker.pending.pop_back();
            visit(n, marker);
        }
        // Hold the garbage while it drops what it holds, then let go.
        std::vector<Value> garbage;
        for (CycleNode* n : nodes)
            if (!n->reachable_) garbage.push_back(value_of(n));
        for (Value& v : garbage) {
            if (v.tag() == Tag::Table)
                v.as_table()->drop_refs();
            else
                v.as_function()->drop_refs();
        }
        const std::size_t freed = garbage.size();
        garbage.clear();
        return freed;
    }

    static std::size_t count() {
        if (t_list_gone) return 0;
        std::size_t n = 0;
        for (CycleNode* c = t_list.head.next_; c != &t_list.head; c = c->next_) ++n;
        return n;
    }

  private:
    static constexpr std::uint32_t kSaturated = std::numeric_limits<std::uint32_t>::max();

    static CycleNode* node_of(const Value& v) {
        if (v.tag() == Tag::Table) return static_cast<CycleNode*>(v.as_table());
        if (v.tag() == Tag::Function) return static_cast<CycleNode*>(v.as_function());
        return nullptr;
    }
    static std::uint64_t refs_of(CycleNode* n) {
        if (n->kind_ == Tag::Table) return static_cast<Table*>(n)->refs;
        return static_cast<NativeFunction*>(n)->refs;
    }
    static Value value_of(CycleNode* n) {
        if (n->kind_ == Tag::Table) return Value::table(Rc<Table>(static_cast<Table*>(n)));
        return Value::function(Rc<NativeFunction>(static_cast<NativeFunction*>(n)));
    }
    static void visit(CycleNode* n, RefVisitor& visitor) {
        if (n->kind_ == Tag::Table)
            static_cast<Table*>(n)->visit_refs(visitor);
        else
            static_cast<NativeFunction*>(n)->visit_refs(visitor);
    }
};

}  // namespace detail

std::size_t collect_cycles() {
    return detail::CycleCollector::run();
}

std::size_t live_cycle_nodes() {
    return detail::CycleCollector::count();
}

}  // namespace ks::lua
