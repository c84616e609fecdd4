#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ks/sound/music/music.hpp"

namespace ks::sound {
namespace {

using V = StreamValue;

StreamValue list(std::vector<StreamValue> items) {
    StreamTable t;
    t.items = std::move(items);
    return V::table_of(std::move(t));
}

StreamValue fields(StreamFields f) {
    StreamTable t;
    t.fields = std::move(f);
    return V::table_of(std::move(t));
}

MusicTransition transition_of(std::string_view text) {
    MusicLibrary lib;
    auto r = lib.read_transitions_script(text);
    EXPECT_TRUE(r) << text;
    EXPECT_EQ(lib.transitions.size(), 1u) << text;
    return lib.transitions.empty() ? MusicTransition{} : lib.transitions.front();
}

TEST(MusicTransitions, DefaultsAndTimes) {
    const MusicTransition empty = transition_of("SndAddTransition{}");
    EXPECT_FALSE(empty.from);
    EXPECT_FALSE(empty.to);
    EXPECT_TRUE(empty.effects.empty());
    EXPECT_EQ(empty.first_start_ms, 10'000'000);
    EXPECT_FALSE(empty.interrupt);

    struct Row {
        StreamValue value;
        std::optional<std::int64_t> ms;
    } rows[] = {
        {V::call_of("ms", {V::number_of(1), V::number_of(30), V::number_of(250)}), 90'250},
        {V::call_of("ms", {V::number_of(2)}), 120'000},
        {V::call_of("ms", {V::number_of(0), V::number_of(1.9)}), 1000},
        {V::call_of("ms", {V::text_of("1")}), std::nullopt},
        {V::call_of("ms", {V::number_of(8e15), V::number_of(8e15)}), INT64_MAX},
        {V::call_of("sec", {V::number_of(1)}), std::nullopt},
        {V::number_of(-7.9), -7},
        {V::number_of(9e15), std::nullopt},
        {V::name_of("x"), std::nullopt},
    };
    for (const auto& r : rows) EXPECT_EQ(script_ms(r.value), r.ms);

    const MusicTransition fade = transition_of(
        "SndAddTransition{From='a.ogg', Interrupt=1, Effects={{Type='FadeTo', Start=ms(0, 2), Volume=0.5}, "
        "{Type='fadeto'}, {Type='Fade'}, 7, {Type='StartTo', Start=ms('x')}}}");
    ASSERT_EQ(fade.effects.size(), 2u);
    EXPECT_EQ(fade.effects[0], (TransitionEffect{SkipNone{}, 2000, 2000, 0.5f, EffectKind::FadeTo}));
    EXPECT_EQ(fade.effects[1].start_ms, 0);
    EXPECT_EQ(fade.from, "a.ogg");
    EXPECT_TRUE(fade.interrupt);
    EXPECT_EQ(fade.first_start_ms, 0);

    const MusicTransition firsts = transition_of(
        "SndAddTransition{Effects={{Type='FadeTo', Start=0}, {Type='StartTo', Start=3000}, "
        "{Type='FadeFrom', Start=1500, Volume=0}}}");
    EXPECT_EQ(firsts.first_start_ms, 1500);
}

TEST(MusicTransitions, InterruptAndVolumeFields) {
    struct Row {
        StreamValue value;
        bool interrupt;
    } rows[] = {{V::number_of(1), true},
                {V::number_of(0.9), false},
                {V::text_of("1"), false},
                {V::name_of("true"), false},
                {V::number_of(-2), true}};
    for (const auto& r : rows)
        EXPECT_EQ(MusicTransition::from_fields({{"Interrupt", r.value}}).interrupt, r.interrupt);
    EXPECT_TRUE(transition_of("SndAddTransition{Interrupt=true}").interrupt);

    for (double huge : {1e40, -1e40}) {
        const auto t = MusicTransition::from_fields(
            {{"Effects",
              list({fields({{"Type", V::text_of("SetVolumeTo")}, {"Volume", V::number_of(huge)}})})}});
        ASSERT_EQ(t.effects.size(), 1u);
        EXPECT_EQ(t.effects[0].volume, 1.0f);
    }
}

TEST(MusicTransitions, Skips) {
    struct Row {
        const char* skip;
        TransitionSkip want;
    } rows[] = {
        {"'RANDOM'", SkipRandom{}},
        {"'rand'", SkipNone{}},
        {"{500}", SkipOne{500}},
        {"{{1000, 2000}}", SkipRange{1000, 2000}},
        {"{500, {1000, 2000}}", SkipList{{SkipOne{500}, SkipRange{1000, 2000}}}},
        {"{{1000}}", SkipNone{}},
        {"ms(0, 4)", SkipOne{4000}},
        {"'x'", SkipNone{}},
    };
    for (const auto& r : rows) {
        const std::string text =
            std::string("SndAddTransition{Effects={{Type='StartTo', Skip=") + r.skip + "}}}";
        const MusicTransition t = transition_of(text);
        ASSERT_EQ(t.effects.size(), 1u) << r.skip;
        EXPECT_EQ(t.effects[0].skip, r.want) << r.skip;
    }
}

TEST(MusicLibrary, TransitionListIsCapped) {
    std::string text;
    for (int i = 0; i < 8193; ++i) text += "SndAddTransition{From='f" + std::to_string(i) + "'}\n";
    MusicLibrary lib;
    ASSERT_TRUE(lib.read_transitions_script(text));
    ASSERT_EQ(lib.transitions.size(), 8192u);
    EXPECT_EQ(lib.transitions.back().from, "f8191");
    lib.add_transition({});
    EXPECT_EQ(lib.transitions.size(), 8192u);

    MusicLibrary failed;
    EXPECT_FALSE(failed.read_transitions_script("SndAddTransition{}\nA" + std::string(2'000'001, '(')));
    EXPECT_TRUE(failed.transitions.empty());
}

MusicLibrary with_type(std::string name = "Ambient", StreamFields extra = {}) {
    MusicLibrary lib;
    extra.insert_or_assign("Name", V::text_of(std::move(name)));
    lib.call("SndAddTrackType", extra);
    return lib;
}

StreamFields track_fields(StreamValue id, StreamFields extra = {}) {
    extra.insert_or_assign("Id", std::move(id));
    extra.try_emplace("File", V::text_of("music\\a.mp3"));
    extra.try_emplace("Type", V::text_of("Ambient"));
    return extra;
}

TEST(MusicLibrary, TrackFields) {
    struct Row {
        StreamFields fields;
        std::optional<std::uint32_t> id;
        float volume;
    } rows[] = {
        {track_fields(V::number_of(7.9)), 7, 1.0f},
        {track_fields(V::number_of(4294967295.0)), 4294967295u, 1.0f},
        {track_fields(V::number_of(4294967296.0)), std::nullopt, 0},
        {track_fields(V::number_of(-1)), std::nullopt, 0},
        {track_fields(V::number_of(1.5e16)), std::nullopt, 0},
        {track_fields(V::text_of("3")), std::nullopt, 0},
        {track_fields(V::number_of(1), {{"Volume", V::number_of(-1)}}), 1, 1.0f},
        {track_fields(V::number_of(1), {{"Volume", V::text_of("0.5")}}), 1, 1.0f},
        {track_fields(V::number_of(1), {{"Volume", V::number_of(0)}}), 1, 0.0f},
        {track_fields(V::number_of(1), {{"Volume", V::number_of(1e300)}}), 1, 1.0f},
        {track_fields(V::number_of(1), {{"Type", V::text_of("Later")}}), std::nullopt, 0},
        {track_fields(V::number_of(1), {{"File", V::number_of(3)}}), std::nullopt, 0},
    };
    for (const auto& r : rows) {
        MusicLibrary lib = with_type();
        EXPECT_TRUE(lib.call("SndAddTrack", r.fields));
        if (!r.id) {
            EXPECT_TRUE(lib.tracks.empty());
            continue;
        }
        ASSERT_NE(lib.track(*r.id), nullptr) << *r.id;
        EXPECT_EQ(lib.track(*r.id)->volume, r.volume);
    }
    EXPECT_FALSE(MusicLibrary{}.call("SndAddTransition", {}));
}

TEST(MusicLibrary, TrackLimitHoldsForReplacementsToo) {
    MusicLibrary lib = with_type();
    for (std::uint32_t i = 0; i < MusicLibrary::kMaxTracks; ++i)
        lib.call("SndAddTrack", track_fields(V::number_of(i)));
    lib.call("SndAddTrack", track_fields(V::number_of(0), {{"File", V::text_of("other.mp3")}}));
    EXPECT_EQ(lib.tracks.size(), 4096u);
    EXPECT_EQ(lib.track(0)->file, "music\\a.mp3");
}

TEST(MusicLibrary, TrackTypeFields) {
    std::vector<StreamValue> many;
    for (int i = 0; i < 70; ++i) many.push_back(V::text_of("T" + std::to_string(100 + i)));
    MusicLibrary lib = with_type("Battle", {{"Priority", V::number_of(3000000000.0)},
                                            {"Interrupts", list(many)},
                                            {"MindTheGap", V::number_of(30000.5)}});
    const TrackType& t = lib.track_types.at("Battle");
    EXPECT_EQ(t.priority, 0);
    EXPECT_EQ(t.interrupts.size(), 64u);
    EXPECT_FALSE(t.interrupts.contains("T164"));
    EXPECT_EQ(t.mind_the_gap, 30000);

    lib = with_type("Battle",
                    {{"Priority", V::number_of(-2147483648.0)},
                     {"Interrupts", list({V::text_of("Battle"), V::number_of(3), V::text_of("Battle")})}});
    EXPECT_EQ(lib.track_types.at("Battle").priority, INT32_MIN);
    EXPECT_EQ(lib.track_types.at("Battle").interrupts, (std::set<std::string>{"Battle"}));
}

TEST(MusicLibrary, MapsAndLocations) {
    MusicLibrary lib = with_type();
    lib.call("SndAddTrack", track_fields(V::number_of(5)));
    lib.call("SndDefineMapPlain", {{"Map", V::text_of("  Map\\Campaign\\Ä1.MAP ")},
                                   {"OpenerId", V::number_of(5)},
                                   {"PlainId", V::number_of(6)},
                                   {"OpenerWaitForCutscene", V::number_of(-2)}});
    lib.call("SndDefineMapPlain",
             {{"Map", V::text_of("map\\campaign\\Ä1.map")}, {"OpenerWaitForCutscene", V::number_of(0.9)}});
    ASSERT_EQ(lib.map_music.size(), 1u);
    const MapMusic& m = lib.map_music.begin()->second;
    EXPECT_EQ(m.map, "map\\campaign\\Ä1.map");
    EXPECT_FALSE(m.opener);
    EXPECT_FALSE(m.opener_wait_for_cutscene);

    lib.call("SndDefineMapPlain", {{"Map", V::text_of("x")},
                                   {"OpenerId", V::number_of(5)},
                                   {"PlainId", V::number_of(6)},
                                   {"OpenerWaitForCutscene", V::number_of(1)}});
    EXPECT_EQ(lib.map_music.at("x").opener, 5u);
    EXPECT_FALSE(lib.map_music.at("x").plain);
    EXPECT_TRUE(lib.map_music.at("x").opener_wait_for_cutscene);

    auto location = [](const char* map, double x) {
        return StreamFields{{"Map", V::text_of(map)},     {"OpenerId", V::number_of(20)},
                            {"LoopId", V::number_of(21)}, {"X", V::number_of(x)},
                            {"Y", V::number_of(1)},       {"Radius", V::number_of(9)}};
    };
    lib.call("SndDefineLocationTrack", location(" Isle ", 2147483648.0));
    lib.call("SndDefineLocationTrack", location(" Isle ", -2147483648.0));
    lib.call("SndDefineLocationTrack", location("ISLE", 3));
    ASSERT_EQ(lib.location_tracks.at("isle").size(), 2u);
    EXPECT_EQ(lib.location_tracks.at("isle")[0], (LocationTrack{" Isle ", INT32_MIN, 1, 9, 20, 21}));
    EXPECT_EQ(lib.location_tracks.at("isle")[1].map, "ISLE");
}

TEST(MusicLibrary, QueriesAndSelfTransitions) {
    MusicLibrary lib = with_type("MainMenu");
    for (std::uint32_t id : {9u, 5u})
        lib.call("SndAddTrack",
                 track_fields(V::number_of(id), {{"Type", V::text_of("MainMenu")},
                                                 {"File", V::text_of(id == 9 ? "m\\Loop.MP3" : "x.mp3")}}));
    EXPECT_EQ(lib.tracks_of_type("MainMenu"), (std::vector<std::uint32_t>{5, 9}));
    EXPECT_TRUE(lib.tracks_of_type("mainmenu").empty());
    MusicRandom a{42}, b{42};
    std::vector<std::uint32_t> first, second;
    for (int i = 0; i < 8; ++i) first.push_back(*lib.pick_track_of_type("MainMenu", a));
    for (int i = 0; i < 8; ++i) second.push_back(*lib.pick_track_of_type("MainMenu", b));
    EXPECT_EQ(first, second);
    EXPECT_NE(std::count(first.begin(), first.end(), 5u), 8);
    MusicRandom untouched{7};
    EXPECT_FALSE(lib.pick_track_of_type("Night", untouched));
    EXPECT_EQ(untouched.state, 7u);

    EXPECT_FALSE(lib.has_self_transition(9));
    lib.add_transition({{"From", V::text_of(" loop.mp3")}, {"To", V::text_of("LOOP.mp3 ")}});
    EXPECT_TRUE(lib.has_self_transition(9));
    EXPECT_FALSE(lib.has_self_transition(5));
    EXPECT_FALSE(lib.has_self_transition(77));
}

TEST(MusicRandom, SplitMix64Steps) {
    MusicRandom r{0};
    // The first outputs of SplitMix64 seeded with 0.
    EXPECT_EQ(r.below(UINT64_MAX), 0xE220A8397B1DCDAFULL % UINT64_MAX);
    EXPECT_EQ(r.below(0), 0u);
    EXPECT_EQ(r.state, 2 * 0x9E3779B97F4A7C15ULL);
}

}  // namespace
}  // namespace ks::sound
