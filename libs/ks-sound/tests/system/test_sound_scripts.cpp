#include <gtest/gtest.h>

#include "ks/lua/table.hpp"
#include "ks/sound/system/system.hpp"
#include "ks/testsupport/lua40_chunk.hpp"
#include "ks/testsupport/memory_pack.hpp"
#include "ks/testsupport/sound_scripts.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;
using SV = ts::ScriptValue;
using lua::Value;

std::string stderr_of(const std::function<void()>& run) {
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

MusicLibrary run_tracks(const std::vector<ts::ScriptCall>& calls, std::string* log = nullptr) {
    MusicLibrary lib;
    const ts::ByteVec chunk = ts::script_chunk(calls);
    const std::string err =
        stderr_of([&] { sound_scripts::run(lib, chunk, true, true, sound_scripts::ScriptKind::Tracks); });
    if (log) *log = err;
    return lib;
}

ts::ScriptCall track_type(std::string name, std::vector<ts::ScriptEntry> extra = {}) {
    extra.insert(extra.begin(), {"Name", SV::str(std::move(name))});
    return {"SndAddTrackType", SV::table(std::move(extra))};
}

TEST(SoundScripts, PrecompiledCallsReachTheLibrary) {
    std::string log;
    const MusicLibrary lib = run_tracks(
        {track_type("Ambient", {{"MindTheGap", SV::call("ms", {SV::num(2)})},
                                {"Interrupts", SV::table({{"", SV::str("Battle")}, {"", SV::str("Menu")}})}}),
         {"SndAddTrack", SV::table({{"Id", SV::num(7.9)},
                                    {"File", SV::str("music\\\xC4rger.mp3")},
                                    {"Type", SV::str("Ambient")},
                                    {"Volume", SV::num(0.5)}})},
         {"SndAddUiSample", SV::table({{"Id", SV::num(1)}})},
         {"SndAddTrack"}},
        &log);
    EXPECT_EQ(log, "");
    ASSERT_EQ(lib.tracks.size(), 1u);
    // The file name's byte 0xC4 is Latin-1: it arrives as U+00C4.
    EXPECT_EQ(lib.tracks.at(7), (MusicTrack{"music\\\xC3\x84rger.mp3", "Ambient", 7, 0.5f}));
    const TrackType& type = lib.track_types.at("Ambient");
    EXPECT_EQ(type.mind_the_gap, 120000);
    EXPECT_EQ(type.interrupts, (std::set<std::string>{"Battle", "Menu"}));
}

TEST(SoundScripts, ValuesConvertByKind) {
    auto table = [](std::vector<std::pair<Value, Value>> pairs) {
        auto t = lua::Table::new_ref();
        for (auto& [k, v] : pairs) (void)t->set(k, v);
        return Value::table(t);
    };
    auto num = [](double x) { return Value::number(x); };
    auto str = [](const char* s) { return Value::from_bytes(s); };
    using A = ScriptArg;
    auto nums = [](std::vector<double> xs) {
        std::vector<A> out;
        for (double x : xs) out.push_back(A::number_of(x));
        return out;
    };
    auto same = [](const std::optional<A>& got, const std::optional<A>& want) {
        if (!got || !want) return got.has_value() == want.has_value();
        return StreamValue::from_script(*got) == StreamValue::from_script(*want);
    };
    struct Row {
        const char* what;
        Value value;
        std::optional<A> want;
    } rows[] = {
        {"float", num(2.5), A::number_of(2.5)},
        {"integer", Value::integer(-3), A::number_of(-3)},
        {"boolean", Value::boolean(true), A::name_of("true")},
        {"string", str("\xE9t\xE9"), A::text_of("\xC3\xA9t\xC3\xA9")},
        {"nil", Value(), std::nullopt},
        {"list", table({{num(1), num(3)}, {num(2), num(1)}, {num(3), num(2)}}), A::list_of(nums({3, 1, 2}))},
        {"out of order", table({{num(2), str("b")}, {num(1), str("a")}}),
         A::list_of({A::text_of("a"), A::text_of("b")})},
        {"map wins", table({{str("x"), num(1)}, {num(1), num(5)}}), A::map_of({{"x", A::number_of(1)}})},
        {"numeric string key", table({{str("2"), num(7)}}), A::map_of({{"2", A::number_of(7)}})},
        {"nil values dropped", table({{num(1), Value()}, {num(2), num(4)}}), A::list_of(nums({4}))},
    };
    for (const auto& r : rows) EXPECT_TRUE(same(sound_scripts::script_arg(r.value), r.want)) << r.what;

    auto fields =
        sound_scripts::named_fields(table({{str("B"), num(1)}, {num(1), num(2)}, {str("A"), Value()}}));
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), 1u);
    EXPECT_EQ((*fields)[0].name, "B");
    EXPECT_TRUE(sound_scripts::named_fields(num(1))->empty());
}

TEST(SoundScripts, SelfContainingTableStopsAtSixteenTables) {
    auto t = lua::Table::new_ref();
    (void)t->set(Value::from_bytes("self"), Value::table(t));
    (void)t->set(Value::from_bytes("n"), Value::number(1));
    auto fields = sound_scripts::named_fields(Value::table(t));
    ASSERT_TRUE(fields);
    // The argument is the first table; fifteen more nest inside it, the seventeenth is dropped.
    const ScriptArg* level = &fields->front().value;
    int tables = 1;
    while (level && level->kind == ScriptArg::Kind::Map) {
        ++tables;
        level = level->map.front().name == "self" ? &level->map.front().value : nullptr;
    }
    EXPECT_EQ(tables, 16);

    // A table holding itself many times converts a bounded number of values, not 8^16.
    auto wide = lua::Table::new_ref();
    for (int i = 1; i <= 8; ++i) (void)wide->set(Value::number(i), Value::table(wide));
    auto many = sound_scripts::named_fields([&] {
        auto arg = lua::Table::new_ref();
        (void)arg->set(Value::from_bytes("w"), Value::table(wide));
        return Value::table(arg);
    }());
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), 1u);
    t->raw_set(Value::from_bytes("self"), Value()).value();  // break the cycles for the release
    for (int i = 1; i <= 8; ++i) wide->raw_set(Value::number(i), Value()).value();
}

TEST(SoundScripts, FailuresKeepTheCallsBefore) {
    std::vector<ts::ScriptCall> calls;
    for (int i = 0; i < 9; ++i) calls.push_back(track_type("T" + std::to_string(i)));
    calls.push_back({"NotAFunction", SV::table({})});
    calls.push_back(track_type("After"));
    std::string log;
    const MusicLibrary lib = run_tracks(calls, &log);
    EXPECT_EQ(lib.track_types.size(), 9u);
    EXPECT_EQ(log.rfind("kestrivane: sound: script/sndtracks.lua: ", 0), 0u) << log;
    EXPECT_NE(log.find("(the stream library keeps the calls it recorded)\n"), std::string::npos);

    // The tracks script has no SndAddTransition.
    const MusicLibrary no_transition = run_tracks({track_type("A"), {"SndAddTransition", SV::table({})}});
    EXPECT_EQ(no_transition.track_types.size(), 1u);
    EXPECT_TRUE(no_transition.transitions.empty());
}

TEST(SoundScripts, LoopingScriptRunsOutOfItsBudget) {
    ts::Lua40Function f;
    f.strings = {std::string("SndAddTrackType"), std::string("Name"), std::string("T")};
    f.code = {ts::op40::u(ts::op40::GETGLOBAL, 0),  ts::op40::u(ts::op40::CREATETABLE),
              ts::op40::u(ts::op40::PUSHSTRING, 1), ts::op40::u(ts::op40::PUSHSTRING, 2),
              ts::op40::u(ts::op40::SETMAP, 1),     ts::op40::ab(ts::op40::CALL, 0, 0),
              ts::op40::s(ts::op40::JMP, -1),       ts::op40::u(ts::op40::END)};
    const ts::ByteVec chunk = ts::write_lua40_chunk(f);
    MusicLibrary lib;
    const std::string log =
        stderr_of([&] { sound_scripts::run(lib, chunk, true, true, sound_scripts::ScriptKind::Tracks); });
    EXPECT_EQ(
        log,
        "kestrivane: sound: script/sndtracks.lua: step budget of 10000000 instructions exhausted (the stream "
        "library keeps the calls it recorded)\n");
    EXPECT_TRUE(lib.track_types.contains("T"));
}

TEST(SoundScripts, BothFormsGiveTheSameLibrary) {
    auto tracks = ts::music_script_calls(6, 40, 5);
    tracks.push_back({"SndDefineLocationTrack", SV::table({{"Map", SV::str(" Map\\Campaign\\M1.map")},
                                                           {"OpenerId", SV::num(3)},
                                                           {"LoopId", SV::num(4)},
                                                           {"X", SV::num(-12)},
                                                           {"Y", SV::num(40)},
                                                           {"Radius", SV::num(9)}})});
    const auto transitions = ts::transition_script_calls(40);
    const ts::ByteVec tracks_text = ts::to_bytes(ts::script_text(tracks));
    const ts::ByteVec transitions_text = ts::to_bytes(ts::script_text(transitions));
    const ts::ByteVec tracks_chunk = ts::script_chunk(tracks);
    const ts::ByteVec transitions_chunk = ts::script_chunk(transitions);

    auto text = sound_scripts::build(tracks_text, transitions_text, true, true);
    auto compiled = sound_scripts::build(tracks_chunk, transitions_chunk, true, true);
    auto mixed = sound_scripts::build(tracks_chunk, transitions_text, true, true);
    ASSERT_TRUE(text && compiled && mixed);
    EXPECT_EQ(text->tracks.size(), 40u);
    EXPECT_EQ(text->transitions.size(), 39u);
    EXPECT_EQ(text->transitions[0].effects.at(0).start_ms, 2000);
    EXPECT_EQ(*text, *compiled);
    EXPECT_EQ(*text, *mixed);

    const Vfs vfs = ts::memory_vfs({{"script/sndtracks.lua", tracks_chunk, {}},
                                    {"Script/SndTrackTransitions.lua", transitions_text, {}}});
    auto loaded = sound_scripts::load(vfs, true, true);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, *text);
}

TEST(SoundScripts, LoadFailures) {
    const Vfs missing = ts::memory_vfs({{"script/sndtracks.lua", ts::to_bytes(""), {}}});
    auto r = sound_scripts::load(missing, true, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().parts(),
              std::vector<std::string>{"vfs: no entry for script/sndtracktransitions.lua"});

    const std::string too_long(stream_script::kMaxTextBytes + 1, ' ');
    auto limit = sound_scripts::build(ts::to_bytes(too_long), ts::to_bytes(""), true, true);
    ASSERT_FALSE(limit);
    EXPECT_EQ(limit.error().kind(), ErrorKind::Limit);

    // Three bytes are never a chunk, whatever they are; invalid UTF-8 becomes U+FFFD.
    auto three = sound_scripts::build(ts::to_bytes("\x1bLu"), ts::to_bytes("SndAddTransition{From='\xE9'}"),
                                      true, true);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->transitions.at(0).from, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ks::sound
