#pragma once
// How the host's allocator gives memory back. glibc keeps one arena per
// thread that ever allocated, and each arena holds on to what its thread
// once freed; with tens of pool threads the host only ever grows.
#include <cstdint>

namespace lumanto::core {

// Bounds the allocator's arenas. Call first thing in main, before any thread
// starts: arenas made earlier stay.
void bound_allocator_arenas();

// Hands freed memory back to the system; called after each blocking job.
void give_back_memory();

// The process's resident set in bytes (0 when it can't be read).
std::uint64_t resident_bytes();

}  // namespace lumanto::core
