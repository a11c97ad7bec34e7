#include "core/memory.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace lumanto::core {

namespace {
// Two arenas: the main thread's and one shared by every pool thread. Pool
// work is a handful of jobs at a time, so contention stays low, and
// measured on 12 page counts of a 10 MB PDF it keeps the host near idle.
constexpr int kArenaMax = 2;
}  // namespace

// Under AddressSanitizer glibc's allocator holds nothing of ours, and a trim
// from a pool thread sets up its arenas behind the sanitizer's back (a thread
// then exits with a broken arena count).
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define LUMANTO_GLIBC_ALLOCATOR 1
#endif

void bound_allocator_arenas() {
#if defined(LUMANTO_GLIBC_ALLOCATOR)
  mallopt(M_ARENA_MAX, kArenaMax);
#endif
}

void give_back_memory() {
#if defined(LUMANTO_GLIBC_ALLOCATOR)
  malloc_trim(0);
#endif
}

std::uint64_t resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long long size = 0, resident = 0;
  int read = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (read != 2) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace lumanto::core
