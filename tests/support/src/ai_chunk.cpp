#include "ks/testsupport/ai_chunk.hpp"

namespace ks::testsupport::ai_chunk {

namespace {

void member_list(ByteWriter& w, std::initializer_list<std::uint16_t> ids) {
    w.u16(static_cast<std::uint16_t>(ids.size()));
    for (std::uint16_t id : ids) w.u16(id);
}

void area(ByteWriter& w, std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) {
    w.u16(x0).u16(y0).u16(x1).u16(y1);
}

}  // namespace

void clan_head(ByteWriter& w, std::uint8_t clan, std::uint8_t race, std::uint32_t strategy_flag) {
    w.u8(clan).u8(race).u32(strategy_flag);
}

void strategy_head(ByteWriter& w, std::uint32_t goal, std::uint8_t pool, std::uint8_t join, std::uint32_t trigger) {
    w.u32(goal).u8(pool).u8(join).u32(trigger);
}

void group_head(ByteWriter& w, std::uint8_t key, std::uint32_t activity, std::uint8_t members) {
    // state 1, type 7, the member count, result 2, leader 40 + key, alarm 1, leader cell
    // (12, 13), leader speed 90, then the activity number.
    w.u8(key).u32(1).u32(7).u8(members).u32(2).u16(static_cast<std::uint16_t>(40 + key)).u32(1);
    w.u16(12).u16(13).u16(90).u32(activity);
}

ByteVec empty_trailer() {
    ByteWriter w;
    w.text("HVAI").u16(1).u8(0).u8(0).u8(0).u16(0).u8(0).u8(0);
    return w.take();
}

ByteVec economy(std::uint16_t version, std::uint8_t level) {
    ByteWriter w;
    w.text("HVEC").u16(version);
    if (version >= 2) w.u8(1);
    if (version >= 4) w.u8(3);
    w.u16(1);
    w.u16(7);
    if (version == 2) w.u8(9);  // the seat's mode, read and ignored
    w.u8(2).u16(10).u16(11);
    if (version <= 2) {
        w.u16(500).u8(1).u8(1);  // monument, army target, claim walk: read and ignored
    } else {
        w.u8(level);
    }
    if (version >= 5) w.u16(1).u16(4).u8(2);
    return w.take();
}

ByteVec sample() {
    ByteWriter w;
    w.u8(0).u8(4);  // tick phase, four clans

    // Clan 1, Agressive.
    clan_head(w, 1, 3, 1);
    strategy_head(w, 4, 0, 2, 1);
    w.u8(7).u32(0xA1B2C3D4);                    // saved byte and word
    w.u32(1).u32(0).u32(1).u32(0);              // done flags
    area(w, 0, 0, 31, 31);
    area(w, 32, 0, 63, 31);
    area(w, 0, 32, 31, 63);
    area(w, 32, 32, 63, 63);
    w.u32(1200).u32(3400);                      // scouts' time, last wave
    w.u8(4);
    group_head(w, 0, 0, 3);
    group_head(w, 1, 4, 1);                     // Scout
    w.u32(2);
    area(w, 1, 2, 30, 31);
    w.u32(1);
    for (int i = 0; i < 256; ++i) w.u8(static_cast<std::uint8_t>(i % 3 == 0 ? 255 : i % 7));
    w.u8(5).u32(25).u32(1).u32(777).u32(0xDEADBEEF);
    group_head(w, 2, 3, 2);                     // Attack
    w.u8(29).u16(0x1234).u8(0x56).u32(40).u32(41).u32(0x89ABCDEF);
    area(w, 5, 6, 50, 60);
    group_head(w, 3, 2, 0);                     // Stroll

    // Clan 2, Defensive.
    clan_head(w, 2, 1, 1);
    strategy_head(w, 5, 0, 0, 0);
    w.u8(5).u32(100).u32(200).u32(300).u16(20).u16(21);
    w.u8(3);
    group_head(w, 0, 1, 2);                     // Idle
    group_head(w, 1, 7, 1);                     // Lookout
    w.u32(1).u16(30).u16(31).u8(2).u32(0x0BADF00D).u32(15).u32(640).u32(1).u32(1);
    w.u16(33).u16(34).u32(3).u8(4);
    group_head(w, 4, 6, 1);                     // Goto

    // Clan 3, Script.
    clan_head(w, 3, 2, 1);
    strategy_head(w, 6, 0, 1, 1);
    w.u32(1).u32(2);
    w.u32(1).u16(4).u16(8).u16(9);
    w.u32(0).u16(2).u16(16).u16(17);
    w.u8(1);
    group_head(w, 0, 0, 0);

    // Clan 4, no strategy yet.
    clan_head(w, 4, 6, 0);

    // Trailer.
    w.text("HVAI").u16(1).u8(0).u8(1);
    w.u8(1).u8(1).u8(2).u8(3);                  // pending request
    member_list(w, {5, 9});                     // settled
    w.u8(1);                                    // clan 0, Nomadic
    clan_head(w, 0, 0, 1);
    strategy_head(w, 3, 0, 0, 0);
    w.u8(1);
    group_head(w, 0, 1, 1);

    w.u8(4);                                    // clan extras: 0, 1, 2, 3
    w.u8(0);
    member_list(w, {70});
    w.u8(5).u8(0).u8(1);
    w.u8(0).u8(6);
    member_list(w, {70});
    w.u8(1).u8(9);                              // Idle, counter 9

    w.u8(1);
    member_list(w, {10, 11, 12, 13, 14, 15});
    w.u8(6).u8(1).u8(4);
    w.u8(0).u8(20);
    member_list(w, {10, 11, 12});
    w.u8(0);
    w.u8(1).u8(2);
    member_list(w, {13});
    w.u8(0);
    w.u8(2).u8(8);
    member_list(w, {14, 15});
    w.u8(0);
    w.u8(3).u8(4);
    member_list(w, {});
    w.u8(2).u16(22).u16(23).i32(-1).i32(2);     // Stroll target and momentum

    w.u8(2);
    member_list(w, {20, 21, 22, 23});
    w.u8(5).u8(0).u8(3);
    w.u8(0).u8(10);
    member_list(w, {20, 21});
    w.u8(1).u8(0);
    w.u8(1).u8(1);
    member_list(w, {22});
    w.u8(0);
    w.u8(4).u8(1);
    member_list(w, {23});
    w.u8(6).u16(44).u16(45);

    w.u8(3);
    member_list(w, {});
    w.u8(5).u8(0).u8(1);
    w.u8(0).u8(12);
    member_list(w, {});
    w.u8(0);

    // Sight lists.
    w.u16(2);
    w.u16(10);
    member_list(w, {3, 4, 3});
    member_list(w, {});
    w.u16(12);
    member_list(w, {});
    member_list(w, {7});

    // Economy.
    w.text("HVEC").u16(5).u8(1).u8(2);
    w.u16(2);
    w.u16(3).u8(1).u16(100).u16(101).u8(2);
    w.u16(6).u8(2).u16(200).u16(201).u8(0);
    w.u16(2).u16(1).u8(0).u16(2).u8(1);
    return w.take();
}

}  // namespace ks::testsupport::ai_chunk
