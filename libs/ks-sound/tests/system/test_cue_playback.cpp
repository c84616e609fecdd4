#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_output.hpp"
#include "ks/sound/system/sound_system.hpp"
#include "ks/testsupport/audio.hpp"
#include "ks/testsupport/memory_pack.hpp"
#include "system/table_resolver.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;
using namespace std::chrono_literals;
using namespace ks::sound::test_fakes;
using Strings = std::vector<std::string>;

struct SilentRig {
    std::shared_ptr<CueTable> table = std::make_shared<CueTable>();
    std::unique_ptr<SoundSystem> system;

    SilentRig() {
        SoundConfig config;
        config.sample_rate = 8000;
        system = std::move(*SoundSystem::make_silent(config, std::make_unique<TableResolver>(table), {}));
    }
};

const audio::CueSpatial kNear = *audio::CueSpatial::make(1.0f, 15.0f, 100.0f);

TEST(CuePlayback, NamesShareAClipWhateverTheirCase) {
    SilentRig rig;
    rig.table->cues["BATTLE_FIRE_ARROW"] = level_cue(100);
    auto first = rig.system->load_cue(SoundCategory::Sample, "BATTLE_FIRE_ARROW");
    auto second = rig.system->load_cue(SoundCategory::Sample, "battle_fire_arrow");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->samples().data(), second->samples().data());
    EXPECT_EQ(rig.table->asked, Strings{"sample:BATTLE_FIRE_ARROW"});
    EXPECT_EQ(rig.system->cache_hits(), 1u);
    EXPECT_EQ(rig.system->cache_bytes(), 200u);

    // The same name in another category is another entry and another owner.
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::Environment, "BATTLE_FIRE_ARROW"));
    EXPECT_EQ(rig.system->cache_entries(), 2u);
    ASSERT_TRUE(rig.system->play_cue_at(SoundCategory::Sample, "battle_fire_arrow", {1, 0, 0}, kNear, false,
                                        MixBus::Sfx));
    ASSERT_TRUE(rig.system->play_cue_at(SoundCategory::Environment, "battle_fire_arrow", {1, 0, 0}, kNear,
                                        false, MixBus::Env));
    ASSERT_TRUE(rig.system->play_cue_at(SoundCategory::Sample, "Battle_Fire_Arrow", {2, 0, 0}, kNear, false,
                                        MixBus::Sfx));
    EXPECT_EQ(rig.system->owner_id(SoundCategory::Sample, "battle_fire_arrow"), 1u);
    EXPECT_EQ(rig.system->owner_id(SoundCategory::Environment, "battle_fire_arrow"), 2u);
}

TEST(CuePlayback, PlayerSpeechIsKeyedByTheVoice) {
    SilentRig rig;
    rig.table->cues["hero"] = level_cue(10);
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::SpeechPc, "hero"));
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::SpeechPc, "hero"));
    rig.system->set_speech_pc_female(true);
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::SpeechPc, "hero"));
    EXPECT_EQ(rig.table->asked, (Strings{"speech_pc:0:hero", "speech_pc:1:hero"}));

    // A new speech language forgets the cached speech, and nothing else.
    rig.table->cues["click"] = level_cue(10);
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::Ui, "click"));
    EXPECT_FALSE(rig.system->load_cue(SoundCategory::Speech, "gone"));
    rig.system->set_speech_overlay(std::nullopt);
    EXPECT_EQ(rig.system->cache_entries(), 1u);
    EXPECT_EQ(rig.system->cache_bytes(), 20u);
    EXPECT_EQ(rig.system->take_missing_cues(), std::vector<SoundSystem::MissingCue>{});
}

TEST(CuePlayback, TheCacheEvictsTheLeastRecentlyUsedPastItsBudget) {
    SilentRig rig;
    rig.table->cues["twenty"] = level_cue(10'485'760);  // 20 MiB of samples
    rig.table->cues["fifteen"] = level_cue(7'864'320);  // 15 MiB
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::Sample, "twenty"));
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::Sample, "fifteen"));
    EXPECT_EQ(rig.system->cache_entries(), 1u);
    EXPECT_EQ(rig.system->cache_bytes(), 15'728'640u);
    ASSERT_TRUE(rig.system->load_cue(SoundCategory::Sample, "twenty"));
    EXPECT_EQ(rig.table->asked, (Strings{"sample:twenty", "sample:fifteen", "sample:twenty"}));

    // Larger than the whole budget: the cache empties, the caller still gets the clip.
    rig.table->cues["huge"] = level_cue(17'000'000);
    auto huge = rig.system->load_cue(SoundCategory::Sample, "huge");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->frames(), 17'000'000u);
    EXPECT_EQ(rig.system->cache_entries(), 0u);
    EXPECT_EQ(rig.system->cache_bytes(), 0u);
}

TEST(CuePlayback, MissingInterfaceCuesPlayTheSilentFallback) {
    SilentRig rig;
    rig.table->cues["dummy_silence.wav"] = level_cue(10, 0);
    auto voice = rig.system->play(SoundCategory::Ui, "UI_Nope.wav");
    ASSERT_TRUE(voice) << voice.error().to_string();
    EXPECT_TRUE(rig.system->is_playing(*voice));
    ASSERT_TRUE(rig.system->play(SoundCategory::Ui, "ui_gone.wav"));
    EXPECT_EQ(rig.table->asked, (Strings{"ui:UI_Nope.wav", "ui:dummy_silence.wav", "ui:ui_gone.wav"}));
    EXPECT_EQ(rig.system->take_missing_cues(),
              (std::vector<SoundSystem::MissingCue>{{"ui", "UI_Nope.wav"}, {"ui", "ui_gone.wav"}}));
    EXPECT_EQ(rig.system->take_missing_cues(), std::vector<SoundSystem::MissingCue>{});

    // Without the install's silent file the named cue's report comes back.
    auto sample = rig.system->play(SoundCategory::Sample, "nothing");
    ASSERT_FALSE(sample);
    EXPECT_EQ(sample.error().parts(), Strings{"cue: no shipped file for sample 'nothing'"});
    // Speech has no fallback.
    rig.table->cues["dummy_silence"] = level_cue(10, 0);
    auto speech = rig.system->play(SoundCategory::Speech, "line_1");
    ASSERT_FALSE(speech);
    EXPECT_EQ(rig.table->asked.back(), "speech:line_1");
    EXPECT_EQ(rig.system->take_missing_cues(),
              (std::vector<SoundSystem::MissingCue>{{"sample", "nothing"}, {"speech", "line_1"}}));
}

TEST(CuePlayback, InterfaceCuesPlayTheirDefaultFile) {
    SilentRig rig;
    rig.table->cues["ui_default_open.wav"] = level_cue(10);
    ASSERT_TRUE(rig.system->play_ui(UiCue::from_retail(301)));
    EXPECT_EQ(rig.table->asked, Strings{"ui:ui_default_open.wav"});
    auto outside = rig.system->play_ui(106);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().parts(), Strings{"ui cue: id 106 is outside 0..=105"});
}

TEST(CuePlayback, PositionsMustBeFinite) {
    SilentRig rig;
    auto refused =
        rig.system->play_cue_at(SoundCategory::Sample, "x", {0, NAN, 0}, kNear, false, MixBus::Sfx);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Schema);
    EXPECT_EQ(refused.error().parts(), Strings{"play_cue_at: position must be finite"});
    EXPECT_EQ(rig.table->asked, Strings{});
    EXPECT_EQ(rig.system->poll_decoded(), std::nullopt);
}

EffectCueTable effect_table() {
    EffectCueTable table;
    table.insert("quiet", EffectCue{{"silence"}});
    table.insert("sometimes", EffectCue{{"a", "b", "x_silence_x"}});
    table.insert("broken", EffectCue{{"gone_1", "gone_2"}});
    table.insert("muted", EffectCue{{"a"}, 0.0f});
    return table;
}

TEST(CuePlayback, EffectCuesPickOneFileOrSilence) {
    SilentRig rig;
    rig.table->cues["a"] = level_cue(4);
    rig.table->cues["b"] = level_cue(4);
    const EffectCueTable table = effect_table();
    for (int i = 0; i < 20; ++i) {
        auto none = rig.system->play_effect_at(table, "QUIET", {0, 0, 0});
        ASSERT_TRUE(none);
        EXPECT_EQ(*none, std::nullopt);
    }
    EXPECT_EQ(rig.table->asked, Strings{});
    for (const char* none : {"unknown", "muted"}) {
        auto played = rig.system->play_effect_at(table, none, {0, 0, 0});
        ASSERT_TRUE(played);
        EXPECT_EQ(*played, std::nullopt) << none;
    }

    int silent = 0;
    std::vector<bool> heard;
    for (int i = 0; i < 300; ++i) {
        auto played = rig.system->play_effect_at(table, "sometimes", {0, 0, 0});
        ASSERT_TRUE(played);
        heard.push_back(played->has_value());
        if (!played->has_value()) ++silent;
    }
    EXPECT_GT(silent, 60);
    EXPECT_LT(silent, 140);

    // Every file failing: the report of the last one tried.
    auto broken = rig.system->play_effect_at(table, "broken", {0, 0, 0});
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().parts()[0].starts_with("cue: no shipped file for sample 'gone_"))
        << broken.error().to_string();

    // The draws repeat from run to run.
    SilentRig again;
    again.table->cues["a"] = level_cue(4);
    again.table->cues["b"] = level_cue(4);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(again.system->play_effect_at(table, "QUIET", {0, 0, 0}));
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(again.system->play_effect_at(table, "sometimes", {0, 0, 0})->has_value(), heard[i]) << i;
}

TEST(CuePlayback, StepsAndWorkNameTheirEffects) {
    SilentRig rig;
    rig.table->cues["step"] = level_cue(4);
    EffectCueTable table;
    table.insert("step_titan", EffectCue{{"step"}});
    table.insert("walk", EffectCue{{"step"}});
    table.insert("work_build", EffectCue{{"step"}});
    EXPECT_TRUE(rig.system->play_step_at(table, "Figure_TITAN_big", false, {0, 0, 0})->has_value());
    EXPECT_TRUE(rig.system->play_step_at(table, "anything", true, {0, 0, 0})->has_value());
    EXPECT_TRUE(
        rig.system->play_work_at(table, WorkSound::from_anim_name("work_build"), {0, 0, 0})->has_value());
    EXPECT_FALSE(rig.system->play_work_at(table, WorkSound::kNone, {0, 0, 0})->has_value());
    EXPECT_EQ(rig.system->owner_id(SoundCategory::Sample, "step"), 1u);
}

// The cue lane: with an output (here a stand-in) uncached cues decode on the "cue-decode" thread
// and start when the game thread polls their result.
TEST(CuePlaybackConcurrent, TheLaneDecodesUncachedCuesAndPlaysCachedOnesAtOnce) {
    const ts::ByteVec wav = ts::pcm16_wav(22050, 1, ts::chirp(22050, 1, 441));
    auto script = std::make_shared<FakeBackendScript>();
    auto made = SoundSystem::make_with_backend(
        SoundConfig{},
        std::make_unique<VfsCueResolver>(ts::memory_vfs({{"sound/speech/hello.mp3", wav, {}}})), {},
        std::make_unique<FakeBackend>(script), [] { return Instant{}; });
    ASSERT_TRUE(made) << made.error().to_string();
    SoundSystem& system = **made;
    EXPECT_EQ(system.poll_decoded(), std::nullopt);

    auto queued = system.play_async(SoundCategory::Speech, "hello");
    ASSERT_TRUE(queued);
    EXPECT_EQ(*queued, std::nullopt);
    EXPECT_TRUE(system.lane_started());
    auto missing = system.play_async(SoundCategory::Speech, "absent");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);

    std::vector<std::pair<std::string, Result<VoiceId>>> results;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (results.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        if (auto r = system.poll_decoded()) {
            results.push_back(std::move(*r));
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, "hello");
    ASSERT_TRUE(results[0].second);
    EXPECT_TRUE(system.is_playing(*results[0].second));
    EXPECT_EQ(results[1].first, "absent");
    ASSERT_FALSE(results[1].second);
    EXPECT_EQ(results[1].second.error().kind(), ErrorKind::Io);
    EXPECT_EQ(results[1].second.error().parts(), Strings{"speech cue 'absent' could not be loaded"});
    EXPECT_EQ(system.take_missing_cues(), (std::vector<SoundSystem::MissingCue>{{"speech", "absent"}}));

    auto cached = system.play_async(SoundCategory::Speech, "HELLO");
    ASSERT_TRUE(cached);
    ASSERT_TRUE(cached->has_value());
    EXPECT_TRUE(system.is_playing(**cached));
    EXPECT_EQ(system.poll_decoded(), std::nullopt);
}

}  // namespace
}  // namespace ks::sound
