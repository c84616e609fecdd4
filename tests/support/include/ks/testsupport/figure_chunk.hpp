// Fixture writer for the figure table chunk of a save: the stored figures written field by field
// in the order of the record schema, and figure images with a distinct value in every byte.
#pragma once

#include <cstdint>

#include "ks/game/save/figure_chunk.hpp"
#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport::figure_chunk {

// max_used, the record count, then per stored figure its handle and the schema's fields.
ByteVec write(const game::StoredFigureTable& table);

// A 691-byte image whose byte i is (i * 7 + seed) mod 256.
ByteVec patterned_image(std::uint8_t seed);

}  // namespace ks::testsupport::figure_chunk
