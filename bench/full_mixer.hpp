// A mixer with 64 voices playing, for the benchmarks of the mixer and the output callback: 32 2D
// voices (stereo and mono clips, some at another rate so the read position moves by fractions)
// and 32 3D voices around a listener, every voice looping with a fade running.
#pragma once

#include <cstdint>
#include <utility>

#include "ks/sound/mixer/mixer.hpp"
#include "ks/testsupport/audio.hpp"

inline ks::sound::Mixer full_mixer(std::uint32_t rate) {
    namespace ts = ks::testsupport;
    using namespace ks::sound;
    auto mixer = Mixer::make(64, rate);
    mixer->set_listener(*Listener::make({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    const Clip stereo = *Clip::make(44100, 2, ts::chirp(44100, 2, 44100));
    const Clip mono = *Clip::make(22050, 1, ts::chirp(22050, 1, 22050));
    const ks::audio::PositionalRule rule{10, 400, 1, ks::audio::DistanceModel::Inverse};
    for (int i = 0; i < 64; ++i) {
        PlayRequest r(i % 2 ? stereo : mono);
        r.looping = true;
        r.pan = static_cast<float>(i % 9) / 4.0f - 1.0f;
        if (i >= 32) {
            r.rule = rule;
            r.position = {static_cast<float>(i * 3 - 100), 0, static_cast<float>(i)};
        }
        auto id = mixer->play(r);
        mixer->add_fade(*id, 0, 1u << 30, 0.5f, false);
    }
    return std::move(*mixer);
}
