// The cue resolver over a Vfs: speech first from the overlay when one is set (its failures are
// silent), then from the base; every success adds a line to the shared log; speech records where
// it came from in the resolver's notes while an overlay is set, and prints the fallback note once
// per language.
#include "ks/sound/cue/resolver.hpp"

#include <array>

#include <fmt/format.h>

#include "ks/assets/log.hpp"

namespace ks::sound {

void CueLog::append(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> CueLog::snapshot() const {
    std::lock_guard guard(lock_);
    return lines_;
}

std::unique_ptr<CueResolver> ResolverFactory::operator()() && {
    if (!base_) return nullptr;
    return std::make_unique<VfsCueResolver>(std::move(base_), std::move(log_));
}

VfsCueResolver::VfsCueResolver(Vfs vfs)
    : VfsCueResolver(std::make_shared<const Vfs>(std::move(vfs)), std::make_shared<CueLog>()) {}

VfsCueResolver::VfsCueResolver(std::shared_ptr<const Vfs> base, std::shared_ptr<CueLog> log)
    : base_(std::move(base)), log_(std::move(log)), battle_(cue::battle_speech_set(*base_)) {}

void VfsCueResolver::note_speech_source(std::string_view name, bool from_overlay) {
    if (!overlay_) return;
    const std::string& language = overlay_->language;
    notes_.push_back(fmt::format("{} {}: {}", language, name, from_overlay ? "overlay" : "install"));
    if (from_overlay || noted_languages_.contains(language)) return;
    noted_languages_.insert(language);
    logf(
        "note: speech language {}: no file for '{}', playing the install language's recording (logged once "
        "per language)",
        language, name);
}

Result<audio::DecodedAudio> VfsCueResolver::resolve_cue(SoundCategory category, std::string_view name) {
    const bool speech = category == SoundCategory::Speech;
    if (speech && overlay_) {
        auto audio = cue::load(overlay_->vfs, category, name, battle_);
        if (audio) {
            note_speech_source(name, true);
            log_->append(fmt::format("speech:{}:{}", name, audio::kind_name(audio->kind)));
            return audio;
        }
    }
    auto audio = cue::load(*base_, category, name, battle_);
    if (!audio) return audio;
    if (speech) note_speech_source(name, false);
    log_->append(fmt::format("{}:{}:{}", category_name(category), name, audio::kind_name(audio->kind)));
    return audio;
}

Result<audio::DecodedAudio> VfsCueResolver::resolve_speech_pc(std::uint8_t female_first,
                                                              std::string_view name) {
    const std::array<SpeechFolder, 2> order = female_first == 1
                                                  ? std::array{SpeechFolder::Female, SpeechFolder::Male}
                                                  : std::array{SpeechFolder::Male, SpeechFolder::Female};
    auto logged = [&](audio::DecodedAudio audio) {
        log_->append(fmt::format("speech_pc:{}:{}", name, audio::kind_name(audio.kind)));
        return audio;
    };
    if (overlay_) {
        for (SpeechFolder folder : order) {
            auto where = cue::locate_speech_pc(overlay_->vfs, folder, name);
            if (!where) continue;
            auto bytes = overlay_->vfs.read(where->location);
            if (!bytes) continue;
            auto audio = audio::decode_payload(*bytes, audio::kClipBound);
            if (!audio) continue;
            note_speech_source(name, true);
            return logged(std::move(*audio));
        }
        note_speech_source(name, false);
    }
    std::optional<ErrorReport> first_missing;
    for (SpeechFolder folder : order) {
        auto where = cue::locate_speech_pc(*base_, folder, name);
        if (!where) {
            if (!first_missing) first_missing = std::move(where.error());
            continue;
        }
        auto bytes = base_->read(where->location);
        if (!bytes) return fail(std::move(bytes.error()));
        auto audio = audio::decode_payload(*bytes, audio::kClipBound);
        if (!audio) return fail(std::move(audio.error()).with(fmt::format("cue: speech_pc ('{}')", name)));
        return logged(std::move(*audio));
    }
    return fail(std::move(*first_missing));
}

}  // namespace ks::sound
