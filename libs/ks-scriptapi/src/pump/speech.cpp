// Speech lengths (see speech.hpp).
#include "ks/scriptapi/pump/speech.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "ks/audio/decode/mpeg.hpp"
#include "ks/scriptapi/loader/loader.hpp"

namespace ks::scriptapi {

std::uint64_t speech_tenths(Bytes bytes) {
    const audio::mp3::FrameSearch first = audio::mp3::first_frame(bytes);
    if (!first.found) return 0;
    std::uint64_t pos = first.pos;
    std::uint64_t samples = 0;
    std::uint32_t rate = 0;
    for (;;) {
        const auto header = audio::mp3::parse_frame_header(bytes, pos);
        if (!header || header->bitrate == 0 || header->sample_rate == 0) break;
        const std::uint64_t length = audio::mp3::frame_length(*header);
        if (length == 0 || pos + length > bytes.size()) break;
        samples += header->samples_per_frame;
        rate = header->sample_rate;
        pos += length;
    }
    if (rate == 0) return 0;
    const double tenths = std::round(static_cast<double>(samples) / rate * 10.0);
    if (!(tenths > 0)) return 0;
    if (tenths >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(tenths);
}

std::uint64_t SpeechLocator::speech_length(std::string_view name, bool gendered) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto key = std::pair{lower, gendered};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    std::uint64_t answer = 0;
    if (mount_) {
        std::vector<std::string> candidates;
        if (gendered) candidates.push_back(fmt::format("sound/speech/{}{}.mp3", gender_ == 0 ? "male/" : "female/", lower));
        candidates.push_back(fmt::format("sound/speech/{}.mp3", lower));
        for (const std::string& path : candidates) {
            const auto bytes = mount_->read_script_file(path);
            if (!bytes) continue;
            answer = speech_tenths(Bytes(bytes->data(), bytes->size()));
            break;
        }
    }
    cache_.emplace(std::move(key), answer);
    return answer;
}

}  // namespace ks::scriptapi
