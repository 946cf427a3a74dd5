// Gives memory back to the system after bursts of work.
//
// A burst of requests on many threads leaves glibc's arenas holding hundreds of megabytes
// that are free but not returned. startMemoryReleaser starts one background thread that
// watches the process's CPU time and, once a busy spell has been followed by a quiet one,
// calls malloc_trim. Idle processes pay nothing; busy ones are never trimmed mid-burst.
// Safe to call more than once (one thread is started).
#pragma once

namespace util {

void startMemoryReleaser();

// Returns the heap's free memory to the system now.
void releaseFreeMemory();

}  // namespace util
