#pragma once
// How many processors this process may run on: its affinity mask
// (sched_getaffinity; on Windows the process affinity mask), not the
// machine's count, which a process started under taskset or a job's
// affinity would oversubscribe.
namespace velistra::os {

// At least one; read afresh on every call (the mask can change).
unsigned usable_cores();

}  // namespace velistra::os
