// How glibc's allocator keeps memory for a program that runs for months with a few threads.
#include <malloc.h>

#include "program/program.h"

namespace program {

void keepMemorySmall() {
  // Every thread that allocates would otherwise get an arena of its own (up to 16 on two cores),
  // each keeping what its thread freed. Two are enough for the link, the history, the player and
  // the window to rarely meet on a lock. glibc's thresholds for large blocks stay its own: fixed
  // at 128 KiB, the window's larger blocks were mapped and unmapped with every change, for a
  // fifth more CPU at 200 alerts/s.
  mallopt(M_ARENA_MAX, 2);
}

void giveBackFreeMemory() {
  // What the arenas freed stays the program's: glibc hands back only the free end of the main heap,
  // and that only past a threshold it raises after each large block. A burst of alerts leaves
  // megabytes of free pages between live blocks, in every arena; this returns every whole free
  // page to the system, where a later burst faults it in again.
  malloc_trim(0);
}

}  // namespace program
