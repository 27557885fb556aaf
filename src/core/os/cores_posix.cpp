#include <sched.h>

#include <cstdlib>
#include <thread>

#include "core/os/cores.h"

namespace velistra::os {

unsigned usable_cores() {
  // The fixed cpu_set_t holds 1024 processors; larger machines need a
  // larger set, which the call reports with EINVAL.
  for (int count = 1024; count <= (1 << 16); count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(count);
    const int rc = sched_getaffinity(0, size, set);
    const int n = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return n > 0 ? static_cast<unsigned>(n) : 1u;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1u;
}

}  // namespace velistra::os
