#include "core/memory.h"
#include "core/process.h"
#include "program/run.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread shares the bounded arenas.
  lumanto::core::bound_allocator_arenas();
  // The AI key given in the environment stays with this process alone: the
  // web engine's processes and the outside programs never see it.
  lumanto::core::hold_secrets_from_environment();
  return lumanto::program::run(argc, argv);
}
