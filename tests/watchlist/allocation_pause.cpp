// Global operator new of this test binary, with a per-thread pause for the next allocation.
#include "watchlist/allocation_pause.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace korvane::test {
namespace {

thread_local std::function<void()>* armed = nullptr;

}  // namespace

void pause_in_next_allocation(std::function<void()> pause) {
    armed = new std::function<void()>(std::move(pause));
}

}  // namespace korvane::test

void* operator new(std::size_t size) {
    using korvane::test::armed;
    if (armed != nullptr) {
        std::function<void()>* pause = armed;
        armed = nullptr;  // the pause's own allocations go through untouched
        (*pause)();
        delete pause;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
