// Immediate questions to the scripts' event hook and the dying figure's question.
//
// The hook answers only the kinds whose bit it asked for when it was installed. While it
// answers, the event list holds it outside its slot: an answer that installs another hook (or
// none) releases the answering one only after it has returned, and the newer choice stays.
#include "ks/game/world/world.hpp"

namespace ks::game {

unsigned question_bit(std::uint8_t kind) {
    switch (kind) {
        case HookQuestion::kCast:
            return event::Cast::kBit;
        case HookQuestion::kAttack:
            return event::Attack::kBit;
        case HookQuestion::kMeleeHit:
            return event::MeleeHit::kBit;
        case HookQuestion::kDying:
            return event::Dying::kBit;
        default:
            return 64;
    }
}

void EventList::set_hook(std::unique_ptr<EventHook> new_hook) {
    hook.reset();
    ++hook_generation_;
    hook = std::move(new_hook);
    immediate_mask = hook ? hook->wanted() : 0;
}

std::optional<HookReply> EventList::ask(const HookQuestion& question) {
    const unsigned bit = question_bit(question.kind);
    if (!hook || bit >= 64 || ((immediate_mask >> bit) & 1u) == 0) return std::nullopt;
    struct PutBack {
        EventList& list;
        std::unique_ptr<EventHook> held;
        std::uint64_t generation;
        ~PutBack() {
            if (list.hook_generation_ == generation) list.hook = std::move(held);
        }
    } guard{*this, std::move(hook), hook_generation_};
    return guard.held->ask(question);
}

bool World::ask_dying(std::uint16_t figure, std::uint16_t killer, std::uint16_t amount, BlowKind blow) {
    for (const auto& [id, at] : events.survivors) {
        if (id == figure && at == tick) return false;  // kept alive once this tick: left alone
    }
    const auto reply = events.ask(HookQuestion{HookQuestion::kDying, blow.value, figure, killer, amount, 0});
    events.spare_life = reply ? reply->value : std::uint16_t{0};
    const bool survived = reply && reply->flag;
    push_event(event::Dying{figure, killer, amount, blow, survived});
    if (survived) {
        std::erase_if(events.survivors, [&](const auto& s) { return s.second != tick; });
        events.survivors.emplace_back(figure, tick);
    }
    return survived;
}

}  // namespace ks::game
