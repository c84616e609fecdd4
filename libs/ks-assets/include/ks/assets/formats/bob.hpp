// Animation files (.bob): bone tracks of rotation and position keys.
//
// The byte layout of these files is not known to this build, so `bob::parse` does not guess:
// it answers an error of kind unsupported for every input. The types below are what callers
// will receive once the layout is known: per track, in file order, its rotation keys (a
// quaternion stored scalar first, and a time), its position keys (a time and three floats),
// the track (bone) index and the track duration.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ks/assets/byte_reader.hpp"
#include "ks/assets/error.hpp"

namespace ks::bob {

struct RotationKey {
    std::array<float, 4> rotation{};  // w, x, y, z as stored
    float time = 0;
    friend bool operator==(const RotationKey&, const RotationKey&) = default;
};

struct PositionKey {
    float time = 0;
    std::array<float, 3> position{};
    friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

struct Track {
    std::vector<RotationKey> rotation_keys;
    std::vector<PositionKey> position_keys;
    std::uint32_t index = 0;
    float duration = 0;
    friend bool operator==(const Track&, const Track&) = default;
};

struct Animation {
    std::vector<Track> tracks;
    friend bool operator==(const Animation&, const Animation&) = default;
};

// Always an error of kind unsupported: the .bob byte layout is not known.
Result<Animation> parse(Bytes bytes);
// An unreadable file is an io error; a readable one gives parse's answer.
Result<Animation> read_file(const std::filesystem::path& path);

}  // namespace ks::bob
