// Holds a thread inside its next memory allocation, so a test can act while that thread is
// in the middle of an operation that allocates (growing a store under its lock, say).
#pragma once

#include <functional>

namespace korvane::test {

// The calling thread's next allocation runs `pause` first, then allocates as usual.
void pause_in_next_allocation(std::function<void()> pause);

}  // namespace korvane::test
