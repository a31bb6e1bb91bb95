// Heap-allocation counter for the benchmarks: the binary that links
// allocation_counter.cpp has every malloc-family call (operator new included)
// counted in `allocations` while `counting` is set.
#pragma once

#include <atomic>

extern std::atomic<bool> counting;
extern std::atomic<long> allocations;
