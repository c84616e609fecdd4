// Fixture writer for the AI chunk of a save: the retail clan records of the image, then the
// "HVAI" trailer with its clan extras, sight lists and the "HVEC" economy section, written
// field by field in their stored layout.
#pragma once

#include <cstdint>

#include "ks/testsupport/bytes.hpp"

namespace ks::testsupport::ai_chunk {

// A clan record's head: clan number, race and strategy flag.
void clan_head(ByteWriter& w, std::uint8_t clan, std::uint8_t race, std::uint32_t strategy_flag);
// A strategy's head: goal number, pool id, join counter, first-trigger flag.
void strategy_head(ByteWriter& w, std::uint32_t goal, std::uint8_t pool, std::uint8_t join, std::uint32_t trigger);
// A group record up to its activity number (the activity's own record follows, if any).
void group_head(ByteWriter& w, std::uint8_t key, std::uint32_t activity, std::uint8_t members);

// A whole chunk at tick phase 0 whose encoding is canonical (reading it and writing the state
// again gives the same bytes): clan 1 Agressive with None, Scout, Attack and Stroll groups;
// clan 2 Defensive with Idle, Lookout and Goto groups; clan 3 Script with two queued requests;
// clan 4 without strategy; clan 0 Nomadic in the trailer; settled figures 5 and 9; a pending
// request (1, 2, 3); the rebuild flag; two sight lists; economy version 5 with two seats
// (difficulty 2) and party teams {1: 0, 2: 1}.
ByteVec sample();

// The trailer from its magic to an empty clan list: both flags clear, no request, no settled
// figures, no clan 0, no extras.
ByteVec empty_trailer();

// An economy section ("HVEC") of `version` with session flag 1 (from version 2), difficulty 3
// (from version 4) and one seat of owner 7, race 2, home (10, 11) whose difficulty byte (from
// version 3) is `level`; version 5 adds party team {4: 2}.
ByteVec economy(std::uint16_t version, std::uint8_t level);

}  // namespace ks::testsupport::ai_chunk
