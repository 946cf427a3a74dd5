// Gives memory back to the system after bursts of work.
//
// A burst of requests on many threads leaves glibc's arenas holding hundreds of megabytes
// that are free but not returned. runMemoryReleaser is a background thread's body that
// watches the process's CPU time and, once a busy spell has been followed by a quiet one,
// calls malloc_trim. Idle processes pay nothing; busy ones are never trimmed mid-burst. It
// runs until its stop token is set (the owner starts one thread).
#pragma once

#include <stop_token>

namespace util {

void runMemoryReleaser(std::stop_token stop);

// Returns the heap's free memory to the system now.
void releaseFreeMemory();

}  // namespace util
