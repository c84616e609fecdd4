// The cue resolver: turns a category and a cue name into decoded audio read from the mounted game
// data. It hides which file a name means (the cue file lookup), whether speech comes from an
// imported speech language (the overlay) or from the install — with a fallback from the first to
// the second and a note the first time a language lacks a line — and which gender folder the
// player character's speech tries first.
//
// `CueResolver` is the interface; `VfsCueResolver` resolves over a shared, read-only `Vfs`. The
// sound front owns one on the game thread and obtains further resolvers for its worker threads
// through `factory`. All resolvers descending from one first resolver share its base data and
// its cue log (a list of lines behind its own lock); notes, the overlay and the noted languages
// are each resolver's own.
//
// Threads: a resolver is used by one thread at a time; a factory may be moved to another thread
// and called there once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ks/sound/cue/cue.hpp"

namespace ks::sound {

// The speech of one imported language, consulted before the install for speech.
struct SpeechOverlay {
    std::string language;  // three-letter code: ger, eng, fra, spa, ita, rus, pol
    Vfs vfs;               // the language's files, at the install's paths (sound/speech/...)
};

// Lines of successful resolutions, shared by a resolver and every resolver built from it.
class CueLog {
  public:
    void append(std::string line);
    std::vector<std::string> snapshot() const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

class CueResolver;

// A one-shot builder of a new resolver over the same base data and log.
class ResolverFactory {
  public:
    ResolverFactory(std::shared_ptr<const Vfs> base, std::shared_ptr<CueLog> log)
        : base_(std::move(base)), log_(std::move(log)) {}
    // False for a factory without base data (a stand-in resolver's), which builds nothing.
    bool valid() const { return base_ != nullptr; }
    // The new resolver; none when the factory is not valid.
    std::unique_ptr<CueResolver> operator()() &&;

  private:
    std::shared_ptr<const Vfs> base_;
    std::shared_ptr<CueLog> log_;
};

class CueResolver {
  public:
    virtual ~CueResolver() = default;
    virtual Result<audio::DecodedAudio> resolve_cue(SoundCategory category, std::string_view name) = 0;
    virtual std::vector<std::string> log_snapshot() const = 0;
    // female_first 1 tries the female folder first, 0 the male folder.
    virtual Result<audio::DecodedAudio> resolve_speech_pc(std::uint8_t female_first,
                                                          std::string_view name) = 0;
    virtual ResolverFactory factory() const = 0;
    virtual void set_speech_overlay(std::optional<SpeechOverlay> overlay) = 0;
    virtual std::vector<std::string> notes() const = 0;
};

class VfsCueResolver final : public CueResolver {
  public:
    explicit VfsCueResolver(Vfs vfs);
    VfsCueResolver(std::shared_ptr<const Vfs> base, std::shared_ptr<CueLog> log);

    Result<audio::DecodedAudio> resolve_cue(SoundCategory category, std::string_view name) override;
    std::vector<std::string> log_snapshot() const override { return log_->snapshot(); }
    Result<audio::DecodedAudio> resolve_speech_pc(std::uint8_t female_first, std::string_view name) override;
    ResolverFactory factory() const override { return ResolverFactory(base_, log_); }
    void set_speech_overlay(std::optional<SpeechOverlay> overlay) override { overlay_ = std::move(overlay); }
    std::vector<std::string> notes() const override { return notes_; }

    const BattleSpeechSet& battle() const { return battle_; }

  private:
    void note_speech_source(std::string_view name, bool from_overlay);

    std::vector<std::string> notes_;
    std::optional<SpeechOverlay> overlay_;
    std::shared_ptr<const Vfs> base_;
    std::shared_ptr<CueLog> log_;
    BattleSpeechSet battle_;
    std::set<std::string, std::less<>> noted_languages_;
};

}  // namespace ks::sound
