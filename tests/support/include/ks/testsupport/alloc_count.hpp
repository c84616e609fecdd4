// The number of allocations (operator new) the calling thread has made so far in this test
// program, so a test can show that a hot path allocates nothing. A test program that asks for it
// links `ks-testsupport-alloc`, which replaces the program's global operator new and delete.
#pragma once

#include <cstdint>

namespace ks::testsupport {
std::uint64_t thread_allocations();
}
