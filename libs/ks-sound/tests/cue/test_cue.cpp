#include <gtest/gtest.h>

#include "ks/assets/archive/read_audit.hpp"
#include "ks/sound/cue/resolver.hpp"
#include "ks/testsupport/audio.hpp"
#include "ks/testsupport/memory_pack.hpp"

namespace ks::sound {
namespace {

namespace ts = ks::testsupport;
using Paths = std::vector<std::string>;

ts::ByteVec wav() {
    static const auto samples = ts::chirp(22050, 1, 441);
    return ts::pcm16_wav(22050, 1, samples);
}

ts::ByteVec opus() {
    static const auto samples = ts::chirp(48000, 1, 4800);
    ts::OpusSpec spec;
    spec.channels = 1;
    return ts::ogg_opus(spec, samples);
}

// An install with loose sound files; "big.wav" is an archive entry recording 600,000,000 bytes.
Vfs install(std::shared_ptr<const ts::MemoryPack>* pack = nullptr) {
    return ts::memory_vfs({{"sound/battle_hit_fist.wav", wav(), {}},
                           {"sound/shout.wav", wav(), {}},
                           {"sound/speech/battle/shout.wav", wav(), {}},
                           {"sound/speech/battle/deeper/cry.wav", wav(), {}},
                           {"sound/theme.mp3", wav(), {}},
                           {"sound/theme.opus", opus(), {}},
                           {"sound/click.wav", wav(), {}},
                           {"sound/big.wav", wav(), 600'000'000},
                           {"sound/broken.wav", ts::to_bytes("not a sound"), {}},
                           {"sound/speech/hello.mp3", wav(), {}},
                           {"sound/speech/bye.mp3", wav(), {}},
                           {"sound/speech/male/hero.mp3", wav(), {}},
                           {"sound/speech/female/hero.mp3", opus(), {}},
                           {"sound/speech/female/odd.mp3", ts::to_bytes("junk"), {}},
                           {"sound/speech/male/odd.mp3", wav(), {}}},
                          pack);
}

TEST(CueLookup, NamesAndCandidates) {
    const BattleSpeechSet battle{"shout", "a"};
    struct Row {
        SoundCategory category;
        const char* name;
        Paths want;
    } rows[] = {
        {SoundCategory::Sample, "Battle_Hit_Fist", {"sound/battle_hit_fist.wav"}},
        {SoundCategory::Sample, "Sound\\Battle_Hit_Fist.WAV ", {"sound/battle_hit_fist.wav"}},
        {SoundCategory::Sample, "shout", {"sound/speech/battle/shout.wav"}},
        {SoundCategory::Sample, "a.b.wav", {"sound/speech/battle/a.b.wav"}},
        {SoundCategory::Ui, "click.wav", {"sound/click.wav"}},
        {SoundCategory::Environment, "Wind", {"sound/wind.wav"}},
        {SoundCategory::Stream, "music/Theme.mp3", {"sound/theme.mp3"}},
        {SoundCategory::SpeechPc, "hero", {"sound/speech/female/hero.mp3", "sound/speech/male/hero.mp3"}},
        {SoundCategory::SpeechMessage, "m1", {"sound/speech/messages/m1.mp3"}},
        {SoundCategory::Sample, ".wav", {"sound/.wav.wav"}},
        {SoundCategory::Sample, "   ", {}},
        {SoundCategory::Sample, "sound/", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(cue::candidates(r.category, r.name, battle), r.want) << r.name;
    EXPECT_EQ(cue::opus_variant("sound/x.MP3"), "sound/x.opus");
    EXPECT_EQ(cue::opus_variant("sound/x.Mp3"), std::nullopt);
    EXPECT_EQ(cue::speech_pc_candidates(SpeechFolder::Male, "Hero.mp3"), Paths{"sound/speech/male/hero.mp3"});
    EXPECT_EQ(category_key(SoundCategory::SpeechPc, true), "speech_pc_female");
    EXPECT_EQ(category_bus(SoundCategory::Environment), MixBus::Env);
}

TEST(CueLookup, LocatesInTheInstall) {
    const Vfs vfs = install();
    EXPECT_EQ(cue::battle_speech_set(vfs), (BattleSpeechSet{"shout"}));
    const BattleSpeechSet battle = cue::battle_speech_set(vfs);
    auto at = [&](SoundCategory c, std::string_view name) {
        auto loc = cue::locate(vfs, c, name, cue::candidates(c, name, battle));
        return loc ? loc->location : loc.error().parts().back();
    };
    EXPECT_EQ(at(SoundCategory::Sample, "Battle_Hit_Fist"), "sound/battle_hit_fist.wav");
    EXPECT_EQ(at(SoundCategory::Sample, "shout"), "sound/speech/battle/shout.wav");
    EXPECT_EQ(at(SoundCategory::Ui, "click.wav"), "sound/click.wav");
    EXPECT_EQ(at(SoundCategory::Stream, "theme"), "sound/theme.opus");
    EXPECT_EQ(at(SoundCategory::SpeechPc, "nobody"),
              "cue: no shipped file for speech_pc 'nobody' (tried sound/speech/female/nobody.mp3, "
              "sound/speech/male/nobody.mp3)");
    EXPECT_EQ(at(SoundCategory::Sample, " /"), "cue: sample has an empty / name");
}

TEST(CueLookup, AuditNamesTheCandidateNotItsOpusVariant) {
    ts::TempDir dir;
    const auto file = dir / "audit.txt";
    ts::ScopedEnv env("HALVENDOR_READ_AUDIT", file.string().c_str());
    read_audit::reset_for_tests();
    const Vfs vfs = install();
    ASSERT_TRUE(cue::locate(vfs, SoundCategory::Stream, "theme", Paths{"sound/theme.mp3"}));
    const auto summary = read_audit::summary(10);
    read_audit::reset_for_tests();
    EXPECT_EQ(summary.hits, 1u);
    EXPECT_EQ(summary.misses, 0u);
    const std::string text = ts::to_string(ts::read_file(file));
    EXPECT_EQ(text, "HIT\tvfs\tsound/theme.mp3\tmemory\n");
}

TEST(CueLookup, ReadRefusesHugeEntriesBeforeReading) {
    std::shared_ptr<const ts::MemoryPack> pack;
    const Vfs vfs = install(&pack);
    auto big = cue::read(vfs, SoundCategory::Sample, "big", {});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(big.error().parts(), Paths{"cue: sound/big.wav is 600000000 bytes; the maximum is 536870912"});
    EXPECT_EQ(pack->reads(), 0u);

    auto broken = cue::load(vfs, SoundCategory::Sample, "Broken", {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().parts().back(), "cue: sample ('Broken')");
}

TEST(CueResolver, LogsAndFactoriesShareOneLog) {
    VfsCueResolver resolver(install());
    auto first = resolver.resolve_cue(SoundCategory::Sample, "Sound\\Battle_Hit_Fist");
    ASSERT_TRUE(first) << first.error().to_string();
    auto opus_theme = resolver.resolve_cue(SoundCategory::Stream, "theme");
    ASSERT_TRUE(opus_theme);
    EXPECT_EQ(opus_theme->kind, audio::AudioKind::Opus);
    EXPECT_FALSE(resolver.resolve_cue(SoundCategory::Sample, "missing"));

    auto child = std::move(resolver.factory())();
    ASSERT_TRUE(child->resolve_cue(SoundCategory::Ui, "click.wav"));
    auto grandchild = std::move(child->factory())();
    ASSERT_TRUE(grandchild->resolve_speech_pc(0, "hero"));
    const Paths want{"sample:Sound\\Battle_Hit_Fist:wav", "stream:theme:opus", "ui:click.wav:wav",
                     "speech_pc:hero:wav"};
    EXPECT_EQ(resolver.log_snapshot(), want);
    EXPECT_EQ(grandchild->log_snapshot(), want);
}

TEST(CueResolver, SpeechPcFoldersByGender) {
    VfsCueResolver resolver(install());
    EXPECT_EQ(resolver.resolve_speech_pc(1, "hero")->kind, audio::AudioKind::Opus);
    EXPECT_EQ(resolver.resolve_speech_pc(0, "hero")->kind, audio::AudioKind::Wav);
    auto odd = resolver.resolve_speech_pc(1, "odd");  // found first in the female folder, broken there
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().parts().back(), "cue: speech_pc ('odd')");
    auto none = resolver.resolve_speech_pc(1, "nobody");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().parts().back(),
              "cue: no shipped file for speech_pc 'nobody' (tried sound/speech/female/nobody.mp3)");
}

TEST(CueResolver, OverlayFallsBackToTheInstallWithANoteOncePerLanguage) {
    VfsCueResolver resolver(install());
    ASSERT_TRUE(resolver.resolve_cue(SoundCategory::Speech, "hello"));
    EXPECT_TRUE(resolver.notes().empty());

    resolver.set_speech_overlay(
        SpeechOverlay{"fra", ts::memory_vfs({{"sound/speech/hello.mp3", opus(), {}}})});
    testing::internal::CaptureStderr();
    EXPECT_EQ(resolver.resolve_cue(SoundCategory::Speech, "hello")->kind, audio::AudioKind::Opus);
    EXPECT_EQ(resolver.resolve_cue(SoundCategory::Speech, "bye")->kind, audio::AudioKind::Wav);
    EXPECT_TRUE(resolver.resolve_cue(SoundCategory::Speech, "Bye"));
    EXPECT_FALSE(resolver.resolve_cue(SoundCategory::Speech, "nowhere"));
    resolver.set_speech_overlay(SpeechOverlay{"ger", Vfs{}});
    EXPECT_TRUE(resolver.resolve_cue(SoundCategory::Speech, "bye"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "kestrivane: note: speech language fra: no file for 'bye', playing the install language's "
              "recording (logged once per language)\n"
              "kestrivane: note: speech language ger: no file for 'bye', playing the install language's "
              "recording (logged once per language)\n");
    EXPECT_EQ(resolver.notes(),
              (Paths{"fra hello: overlay", "fra bye: install", "fra Bye: install", "ger bye: install"}));
}

}  // namespace
}  // namespace ks::sound
