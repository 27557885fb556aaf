#include <windows.h>

#include <bit>

#include "core/os/cores.h"

namespace velistra::os {

unsigned usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  // No mask to read: a process with threads in several processor groups
  // (machines of more than 64) gets zero, and may use them all.
  const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<unsigned>(all) : 1u;
}

}  // namespace velistra::os
