#include "platform/platform.h"

#include <thread>

namespace velistra::platform {

MonoTime SystemClock::monotonic() { return std::chrono::steady_clock::now(); }
UtcTime SystemClock::utc() { return std::chrono::system_clock::now(); }
void SystemClock::sleep_for(std::chrono::nanoseconds d) {
  if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(d);
}

}  // namespace velistra::platform
