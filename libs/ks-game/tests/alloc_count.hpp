// The number of allocations (operator new) the calling thread has made so far in this test
// program, so a test can show that a hot path allocates nothing.
#pragma once

#include <cstdint>

namespace ks::game::testing {
std::uint64_t thread_allocations();
}
