// The shared sine table and the integer turning rule.
#include "ks/game/grid/rotation.hpp"

namespace ks::game {

const std::array<std::int16_t, 91> kSineTable = {
    0,   17,  34,  52,  69,  87,  104, 121, 139, 156, 173, 190, 207, 224, 241, 258, 275, 292, 309,
    325, 342, 358, 374, 390, 406, 422, 438, 453, 469, 484, 499, 515, 529, 544, 559, 573, 587, 601,
    615, 629, 642, 656, 669, 681, 694, 707, 719, 731, 743, 754, 766, 777, 788, 798, 809, 819, 829,
    838, 848, 857, 866, 874, 882, 891, 898, 906, 913, 920, 927, 933, 939, 945, 951, 956, 961, 965,
    970, 974, 978, 981, 984, 987, 990, 992, 994, 996, 997, 998, 999, 999, 1000};

SinCos sin_cos(std::uint32_t a) {
    const auto& t = kSineTable;
    if (a <= 90) return {t[a], t[90 - a]};
    if (a <= 180) return {t[180 - a], -t[a - 90]};
    if (a <= 270) return {-t[a - 180], -t[270 - a]};
    if (a <= 359) return {-t[360 - a], t[a - 270]};
    return {0, 0};
}

namespace formation {

std::pair<std::int32_t, std::int32_t> rotate(std::uint16_t facing, std::int32_t x, std::int32_t y) {
    const SinCos sc = sin_cos(facing);
    const std::int32_t nx =
        wrap::add(wrap::quot(wrap::mul(x, sc.cos), 1000), wrap::quot(wrap::neg(wrap::mul(y, sc.sin)), 1000));
    const std::int32_t ny =
        wrap::add(wrap::quot(wrap::mul(x, sc.sin), 1000), wrap::quot(wrap::mul(y, sc.cos), 1000));
    return {nx, ny};
}

}  // namespace formation

}  // namespace ks::game
