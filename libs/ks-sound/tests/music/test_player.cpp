#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "ks/sound/music/player.hpp"

namespace ks::sound {
namespace {

using V = StreamValue;

// A mixer handle on a simulated clock: clips have the lengths the test gives, preloads answer
// from a script of states, voices play until the clock passes their end or a stopping fade ends.
class FakeHandle final : public MixerHandle {
  public:
    struct Fade {
        VoiceId voice;
        std::int64_t delay, duration;
        float target;
        bool stop;
        friend bool operator==(const Fade&, const Fade&) = default;
    };

    std::map<std::uint32_t, std::int64_t> lengths;  // clip id -> length in ms
    std::deque<PreloadState::Kind> preload_script;  // answers before the clip is Ready
    std::vector<std::pair<std::uint32_t, std::string>> preloads;
    std::vector<MusicPlay> plays;
    std::vector<Fade> fades;
    std::map<VoiceId, std::int64_t> ends;  // voice -> clock time it ends
    std::int64_t clock = 0;
    bool refuse_play = false;

    std::optional<std::uint64_t> load_clip(std::uint32_t id, std::string_view) override {
        auto it = lengths.find(id);
        if (it == lengths.end()) return std::nullopt;
        return static_cast<std::uint64_t>(it->second);
    }
    PreloadState preload(std::uint32_t id, std::string_view name) override {
        preloads.emplace_back(id, std::string(name));
        if (!preload_script.empty()) {
            const auto kind = preload_script.front();
            preload_script.pop_front();
            if (kind != PreloadState::Kind::Ready) return {kind, 0};
        }
        auto len = load_clip(id, name);
        return len ? PreloadState::ready(*len) : PreloadState::failed();
    }
    std::optional<VoiceId> play(const MusicPlay& p) override {
        if (refuse_play) return std::nullopt;
        plays.push_back(p);
        const VoiceId v = plays.size();
        ends[v] = clock + p.delay_ms + lengths[p.clip_id] - p.offset_ms;
        return v;
    }
    void fade(VoiceId voice, std::int64_t delay, std::int64_t duration, float target, bool stop) override {
        fades.push_back({voice, delay, duration, target, stop});
        if (stop && ends.contains(voice)) ends[voice] = std::min(ends[voice], clock + delay + duration);
    }
    bool is_playing(VoiceId voice) override { return ends.contains(voice) && clock < ends[voice]; }
};

// A library from calls: types (name, priority, mind the gap, interrupts) and tracks.
struct TypeSpec {
    TypeSpec(std::string n, double p = 0, std::optional<double> g = {}, std::vector<std::string> i = {})
        : name(std::move(n)), priority(p), gap(g), interrupts(std::move(i)) {}
    std::string name;
    double priority = 0;
    std::optional<double> gap;
    std::vector<std::string> interrupts;
};
struct TrackSpec {
    TrackSpec(std::uint32_t i, std::string t, std::string f = {})
        : id(i), type(std::move(t)), file(std::move(f)) {}
    std::uint32_t id;
    std::string type;
    std::string file;
};

MusicLibrary library(const std::vector<TypeSpec>& types, const std::vector<TrackSpec>& tracks) {
    MusicLibrary lib;
    for (const auto& t : types) {
        StreamTable interrupts;
        for (const auto& i : t.interrupts) interrupts.items.push_back(V::text_of(i));
        StreamFields f{{"Name", V::text_of(t.name)},
                       {"Priority", V::number_of(t.priority)},
                       {"Interrupts", V::table_of(interrupts)}};
        if (t.gap) f.emplace("MindTheGap", V::number_of(*t.gap));
        lib.call("SndAddTrackType", f);
    }
    for (const auto& t : tracks)
        lib.call("SndAddTrack",
                 {{"Id", V::number_of(t.id)},
                  {"File", V::text_of(t.file.empty() ? "t" + std::to_string(t.id) + ".mp3" : t.file)},
                  {"Type", V::text_of(t.type)}});
    return lib;
}

std::optional<MusicChoice> choose_in_game(const MusicLibrary& lib, MusicSituation s,
                                          std::optional<std::uint32_t> playing = {},
                                          std::optional<std::int64_t> type_start = {}, std::int64_t now = 0) {
    s.in_game = true;
    MusicRandom r{1};
    return MusicPlayer::choose(lib, s, s.events, playing, type_start, now, r);
}

TEST(MusicChoice, PriorityThenLowestId) {
    const auto lib = library({{"Low", 5}, {"High", 9}}, {{12, "Low"}, {7, "Low"}, {40, "High"}, {33, "Low"}});
    MusicSituation s;
    s.requested_track = 12;
    s.location_opener = 7;
    s.location_loop = 8;
    s.events = {2};                                // a death with no Death track adds nothing
    EXPECT_EQ(choose_in_game(lib, s)->track, 7u);  // 33, 12 and 7 share priority 5
    const auto lib40 = library({{"Low", 5}, {"High", 9}}, {{12, "Low"}, {7, "Low"}, {40, "High"}});
    s.requested_track = 40;
    EXPECT_EQ(choose_in_game(lib40, s)->track, 40u);
}

TEST(MusicChoice, MindTheGapAndNight) {
    const auto lib = library({{"Calm", 1, 30000}}, {{33, "Calm"}, {34, "Calm"}});
    MusicSituation s;
    EXPECT_FALSE(choose_in_game(lib, s, 34, 0, 30000));
    EXPECT_EQ(choose_in_game(lib, s, 34, 0, 30001)->track, 33u);
    EXPECT_EQ(choose_in_game(lib, s, 34, std::nullopt, 30000)->track, 33u);

    const auto night = library({{"Night", 1}}, {{50, "Night"}});
    struct Row {
        float time;
        bool night;
    } rows[] = {{0.15f, true}, {0.16f, false}, {0.82f, false}, {0.83f, true}};
    for (const auto& r : rows) {
        s.time_of_day = r.time;
        EXPECT_EQ(choose_in_game(night, s).has_value(), r.night) << r.time;
    }
}

TEST(MusicChoice, EventsLocationsAndInterrupts) {
    auto lib = library({{"Opener", 8}, {"Battle", 7, {}, {"Ambient"}}, {"Ambient", 1}},
                       {{10, "Opener"}, {20, "Ambient"}, {21, "Ambient"}, {30, "Battle"}, {31, "Ambient"}});
    lib.call("SndDefineMapPlain", {{"Map", V::text_of("Map\\A")},
                                   {"OpenerId", V::number_of(10)},
                                   {"OpenerWaitForCutscene", V::number_of(1)}});
    MusicSituation s;
    s.map = " map\\a ";
    s.suppress_map_music = true;
    s.events = {0};
    EXPECT_FALSE(choose_in_game(lib, s));
    s.events = {0, 3};
    EXPECT_EQ(choose_in_game(lib, s)->track, 10u);

    MusicSituation loc;
    loc.location_opener = 20;
    loc.location_loop = 21;
    EXPECT_EQ(choose_in_game(lib, loc)->track, 20u);
    EXPECT_EQ(choose_in_game(lib, loc, 20)->track, 21u);
    EXPECT_EQ(choose_in_game(lib, loc, 21)->track, 21u);

    MusicSituation battle;
    battle.requested_track = 30;
    EXPECT_EQ(choose_in_game(lib, battle, 31), (MusicChoice{30, true}));
    EXPECT_EQ(choose_in_game(lib, battle, 10), (MusicChoice{30, false}));
}

TEST(TransitionChoice, KeysSpecificityAndLists) {
    MusicLibrary lib = library({{"T"}}, {{1, "T", "music\\A.OGG"}, {2, "T", "music\\b.ogg"}});
    lib.add_transition({{"From", V::text_of("a.ogg")}, {"To", V::text_of("B.ogg")}});
    MusicRandom r{3};
    EXPECT_EQ(lib.find_transition(1, 2, false, 0, r), &lib.transitions[0]);

    // Only general matches of specificity 1 and 2: the specificity-2 one is taken.
    MusicLibrary general = library({{"T"}}, {{1, "T", "a.ogg"}, {2, "T", "b.ogg"}});
    general.add_transition({{"From", V::text_of("a.ogg")}});
    general.add_transition({{"To", V::text_of("b.ogg")}});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(general.find_transition(1, 2, false, 0, r), &general.transitions[1]);
    // An interrupting change needs a transition that interrupts.
    EXPECT_EQ(general.find_transition(1, 2, true, 0, r), nullptr);

    // Elapsed past the first start leaves only the interrupting list.
    MusicLibrary late = library({{"T"}}, {{1, "T", "a.ogg"}, {2, "T", "b.ogg"}});
    StreamTable effects;
    StreamTable start;
    start.fields = {{"Type", V::text_of("StartTo")}, {"Start", V::number_of(30000)}};
    effects.items.push_back(V::table_of(start));
    late.add_transition({{"From", V::text_of("a.ogg")},
                         {"To", V::text_of("b.ogg")},
                         {"Interrupt", V::number_of(1)},
                         {"Effects", V::table_of(effects)}});
    EXPECT_EQ(late.find_transition(1, 2, false, 40000, r), &late.transitions[0]);
    late.transitions[0].interrupt = false;
    EXPECT_EQ(late.find_transition(1, 2, false, 40000, r), nullptr);
    EXPECT_EQ(late.find_transition(1, 2, false, 20000, r), &late.transitions[0]);
}

TEST(TransitionPlan, StartsSkipsAndHolds) {
    MusicTransition t;
    t.effects = {{SkipList{{SkipOne{5000}, SkipRange{2000, 8000}}}, 90000, 90000, 1.0f, EffectKind::StartTo},
                 {SkipOne{9}, 0, 0, 1.0f, EffectKind::StartTo},
                 {SkipNone{}, 100, 600, 0.25f, EffectKind::FadeTo},
                 {SkipNone{}, 0, 0, 0.5f, EffectKind::SetVolumeTo}};
    TransitionPlan plan = TransitionPlan::build(t, 60000, 0, 200000, 0.8f);
    EXPECT_EQ(plan.start_delay, -60000);  // the later StartTo wins; the first fixes the skip
    EXPECT_EQ(plan.skip, 2000);
    EXPECT_EQ(plan.volume_override, 0.5f);
    EXPECT_EQ(plan.fades, (std::vector<PlanFade>{{100, 600, 0.25f, true, false}}));
    EXPECT_EQ(plan.track_volume, 0.8f);

    t.effects.resize(1);
    EXPECT_EQ(TransitionPlan::build(t, 60000, 0, 200000, 1).start_delay, 30000);
    t.interrupt = true;
    EXPECT_EQ(TransitionPlan::build(t, 60000, 0, 200000, 1).start_delay, 90000);

    MusicTransition skip;
    skip.effects = {{SkipOne{20000}, 0, 0, 1.0f, EffectKind::StartTo}};
    const TransitionPlan at_zero = TransitionPlan::build(skip, 0, 0, 200000, 1);
    EXPECT_EQ(at_zero.change_after, 165000);
    EXPECT_EQ(at_zero.hold_until, 10000);
    skip.effects[0].skip = SkipRandom{};
    EXPECT_EQ(TransitionPlan::build(skip, 0, 0, 200000, 1).skip, 0);
}

MusicSituation in_game_requesting(std::uint32_t track) {
    MusicSituation s;
    s.in_game = true;
    s.suppress_map_music = false;
    s.requested_track = track;
    return s;
}

TEST(MusicPlayer, MainMenuTrackPlaysThenFollowsAfterAPause) {
    FakeHandle h;
    h.lengths = {{5, 180000}, {6, 100000}};
    MusicPlayer p(library({{"MainMenu"}, {"Ambient"}}, {{5, "MainMenu"}, {6, "Ambient"}}), 1);
    p.update(0, h);
    ASSERT_EQ(h.plays.size(), 1u);
    EXPECT_EQ(h.plays[0], (MusicPlay{5, 1.0f, 1.0f, 0, 0, {}}));
    EXPECT_EQ(p.hold_until(), 1000);
    EXPECT_EQ(p.change_after(), 165000);

    // A non-interrupting choice of another track at 170000 follows the old one 2000 ms after it ends.
    p.set_situation(in_game_requesting(6));
    h.clock = 170000;
    p.update(170000, h);
    ASSERT_EQ(h.plays.size(), 2u);
    EXPECT_EQ(h.plays[1].delay_ms, 12000);
    EXPECT_TRUE(h.fades.empty());
    EXPECT_EQ(std::get<MusicPlayer::Playing>(p.state()).start, 182000);
    EXPECT_EQ(p.hold_until(), 183000);
    EXPECT_EQ(p.type_starts().at("Ambient"), 182000);
}

TEST(MusicPlayer, EndedTrackLeavesAGap) {
    FakeHandle h;
    h.lengths = {{5, 180000}};
    MusicPlayer p(library({{"MainMenu"}}, {{5, "MainMenu"}}), 1);
    p.update(0, h);
    h.clock = 180000;
    p.update(180000, h);
    EXPECT_EQ(p.gap(), 182000);
    EXPECT_TRUE(std::holds_alternative<MusicPlayer::Idle>(p.state()));
    h.clock = 181999;
    p.update(181999, h);
    EXPECT_EQ(h.plays.size(), 1u);
    h.clock = 182000;
    p.update(182000, h);
    EXPECT_EQ(h.plays.size(), 2u);
}

TEST(MusicPlayer, InterruptWithoutTransitionCutsTheOldVoice) {
    FakeHandle h;
    h.lengths = {{20, 100000}, {30, 50000}};
    MusicPlayer p(
        library({{"Ambient", 1}, {"Battle", 5, {}, {"Ambient"}}}, {{20, "Ambient"}, {30, "Battle"}}), 1);
    p.set_situation(in_game_requesting(20));
    p.update(0, h);
    p.set_situation(in_game_requesting(30));
    h.clock = 5000;
    p.update(5000, h);
    ASSERT_EQ(h.plays.size(), 2u);
    EXPECT_EQ(h.plays[1].delay_ms, 0);
    EXPECT_EQ(h.fades, (std::vector<FakeHandle::Fade>{{1, 0, 0, 0.0f, true}}));
    EXPECT_EQ(p.hold_until(), 6000);
}

TEST(MusicPlayer, PendingChoiceIsKeptAndFailuresHold) {
    FakeHandle h;
    h.lengths = {{5, 60000}};
    h.preload_script = {PreloadState::Kind::Pending, PreloadState::Kind::Pending};
    MusicPlayer p(library({{"MainMenu"}, {"Death", 9}}, {{5, "MainMenu"}, {7, "Death"}}), 1);
    p.update(0, h);
    EXPECT_EQ(p.pending(), (MusicChoice{5, false}));
    p.add_event(2);  // would choose the Death track, but the kept choice is taken and the event dropped
    p.update(10, h);
    p.update(20, h);
    ASSERT_EQ(h.plays.size(), 1u);
    EXPECT_EQ(h.plays[0].clip_id, 5u);
    EXPECT_TRUE(p.situation().events.empty());

    FakeHandle failing;
    failing.preload_script = {PreloadState::Kind::Failed};
    failing.lengths = {{5, 60000}};
    MusicPlayer q(library({{"MainMenu"}}, {{5, "MainMenu"}}), 1);
    q.update(5000, failing);
    q.update(5999, failing);
    EXPECT_EQ(failing.preloads.size(), 1u);
    q.update(6000, failing);
    EXPECT_EQ(failing.plays.size(), 1u);

    FakeHandle refusing;
    refusing.refuse_play = true;
    refusing.lengths = {{5, 60000}};
    MusicPlayer r(library({{"MainMenu"}}, {{5, "MainMenu"}}), 1);
    r.update(0, refusing);
    EXPECT_EQ(r.hold_until(), 1000);
    EXPECT_TRUE(std::holds_alternative<MusicPlayer::Idle>(r.state()));
}

TEST(MusicPlayer, SameTrackRestartsOnlyWithASelfTransition) {
    auto run = [](bool self) {
        FakeHandle h;
        h.lengths = {{5, 60000}};
        MusicLibrary lib = library({{"MainMenu"}}, {{5, "MainMenu", "m\\loop.mp3"}});
        if (self) lib.add_transition({{"From", V::text_of("loop.mp3")}, {"To", V::text_of("loop.mp3")}});
        MusicPlayer p(std::move(lib), 1);
        p.update(0, h);
        h.clock = 50000;
        p.update(50000, h);
        return h.plays.size();
    };
    EXPECT_EQ(run(false), 1u);
    EXPECT_EQ(run(true), 2u);
}

TEST(MusicPlayer, TransitionFadesGoToBothVoices) {
    FakeHandle h;
    h.lengths = {{1, 100000}, {2, 100000}};
    MusicLibrary lib =
        library({{"Ambient", 1}, {"Battle", 5, {}, {"Ambient"}}}, {{1, "Ambient"}, {2, "Battle"}});
    StreamTable effects;
    auto effect = [&](StreamFields f) {
        StreamTable e;
        e.fields = std::move(f);
        effects.items.push_back(V::table_of(e));
    };
    effect({{"Type", V::text_of("StartTo")}, {"Start", V::number_of(1000)}, {"Skip", V::number_of(3000)}});
    effect({{"Type", V::text_of("FadeFrom")},
            {"Start", V::number_of(0)},
            {"Stop", V::number_of(2000)},
            {"Volume", V::number_of(0)}});
    effect({{"Type", V::text_of("FadeTo")}, {"Start", V::number_of(500)}, {"Stop", V::number_of(1500)}});
    lib.add_transition(
        {{"To", V::text_of("t2.mp3")}, {"Interrupt", V::number_of(1)}, {"Effects", V::table_of(effects)}});
    MusicPlayer p(std::move(lib), 1);
    p.set_situation(in_game_requesting(1));
    p.update(0, h);
    p.set_situation(in_game_requesting(2));
    h.clock = 4000;
    p.update(4000, h);
    ASSERT_EQ(h.plays.size(), 2u);
    EXPECT_EQ(h.plays[1].delay_ms, 1000);
    EXPECT_EQ(h.plays[1].offset_ms, 3000);
    // FadeTo is shifted by the skip in the plan and back by the offset for the voice.
    EXPECT_EQ(h.plays[1].fades, (std::vector<MusicFade>{{500, 1000, 1.0f}}));
    EXPECT_EQ(h.fades, (std::vector<FakeHandle::Fade>{{1, 0, 2000, 0.0f, true}}));
    EXPECT_EQ(std::get<MusicPlayer::Playing>(p.state()).start, 2000);
    EXPECT_EQ(p.hold_until(), 15000);
}

}  // namespace
}  // namespace ks::sound
