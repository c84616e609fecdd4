// Skeleton files (.bor): a description text whose top-level "AnimData" section lists the bones.
//
// `bor::parse` reads the text with the description reader, requires the AnimData section and
// reads its bones in file order; a bone's number is its position in that list. Pure functions
// over plain values.
#pragma once

#include <filesystem>
#include <vector>

#include "ks/assets/formats/des.hpp"

namespace ks::bor {

struct Skeleton {
    des::DesDocument document;
    std::vector<des::AnimDataEntry> bones;
    friend bool operator==(const Skeleton&, const Skeleton&) = default;
};

Result<Skeleton> parse(Bytes bytes);
Result<Skeleton> read_file(const std::filesystem::path& path);

}  // namespace ks::bor
