// Every fuzz target defines ks_fuzz_seeds(): starting inputs built by the fixture writers.
// Run a target with KS_FUZZ_WRITE_SEEDS=DIR to write them into DIR and exit.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::vector<std::uint8_t>> ks_fuzz_seeds();
