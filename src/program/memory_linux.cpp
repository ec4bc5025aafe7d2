// How glibc's allocator keeps memory for a program that runs for months with a few threads.
#include <malloc.h>

#include "program/program.h"

namespace program {

void keepMemorySmall() {
  // Every thread that allocates would otherwise get an arena of its own (up to 16 on two cores),
  // each keeping what its thread freed. Two are enough for the link, the history, the player and
  // the window to rarely meet on a lock.
  mallopt(M_ARENA_MAX, 2);
  // Fixed thresholds, so that a large block freed (a rendered sound, a page of the history) goes
  // back to the system: left to itself, glibc raises both after the first such free, and the
  // arenas then keep megabytes of them for good.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
}

}  // namespace program
