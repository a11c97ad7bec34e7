#include "core/memory.h"
#include "program/run.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread shares the bounded arenas.
  lumanto::core::bound_allocator_arenas();
  return lumanto::program::run(argc, argv);
}
