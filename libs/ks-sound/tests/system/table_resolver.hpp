// A cue resolver over a table of decoded sounds, keyed by the name exactly as asked, which records
// every question. Its factory builds nothing, like a resolver without base data.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ks/sound/cue/resolver.hpp"

namespace ks::sound::test_fakes {

inline audio::DecodedAudio decoded_pcm(std::uint32_t rate, std::uint16_t channels,
                                       const std::vector<std::int16_t>& samples) {
    audio::DecodedAudio d;
    d.pcm.resize(samples.size() * 2);
    std::memcpy(d.pcm.data(), samples.data(), d.pcm.size());
    d.frames = samples.size() / channels;
    d.sample_rate = rate;
    d.channels = channels;
    d.kind = audio::AudioKind::Wav;
    return d;
}

// `frames` mono frames reading `value`, at 8000 Hz.
inline audio::DecodedAudio level_cue(std::size_t frames, std::int16_t value = 8192) {
    return decoded_pcm(8000, 1, std::vector<std::int16_t>(frames, value));
}

struct CueTable {
    std::map<std::string, audio::DecodedAudio, std::less<>> cues;  // by name as asked
    std::vector<std::string> asked;                                // "category:name"
};

class TableResolver final : public CueResolver {
  public:
    explicit TableResolver(std::shared_ptr<CueTable> table) : table_(std::move(table)) {}

    Result<audio::DecodedAudio> resolve_cue(SoundCategory category, std::string_view name) override {
        table_->asked.push_back(fmt::format("{}:{}", category_name(category), name));
        auto it = table_->cues.find(name);
        if (it == table_->cues.end())
            return fail(ErrorKind::Io, "cue: no shipped file for {} '{}'", category_name(category), name);
        return it->second;
    }
    std::vector<std::string> log_snapshot() const override { return {}; }
    Result<audio::DecodedAudio> resolve_speech_pc(std::uint8_t female_first, std::string_view name) override {
        table_->asked.push_back(fmt::format("speech_pc:{}:{}", female_first, name));
        auto it = table_->cues.find(name);
        if (it == table_->cues.end())
            return fail(ErrorKind::Io, "cue: no shipped file for speech_pc '{}'", name);
        return it->second;
    }
    ResolverFactory factory() const override { return ResolverFactory(nullptr, nullptr); }
    void set_speech_overlay(std::optional<SpeechOverlay>) override {}
    std::vector<std::string> notes() const override { return {}; }

  private:
    std::shared_ptr<CueTable> table_;
};

}  // namespace ks::sound::test_fakes
