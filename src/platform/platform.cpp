/*
 * Real time and sleeping from the standard library, plus a fallback stoppable sleep built on a
 * clock's own sleep_for.
 */
#include "platform/platform.h"

#include <thread>

#include "core/stop_signal.h"

namespace velistra::platform {

MonoTime SystemClock::monotonic() { return std::chrono::steady_clock::now(); }
UtcTime SystemClock::utc() { return std::chrono::system_clock::now(); }
void SystemClock::sleep_for(std::chrono::nanoseconds d) {
  if (d > std::chrono::nanoseconds::zero()) std::this_thread::sleep_for(d);
}
bool SystemClock::sleep_unless(std::chrono::nanoseconds d, core::StopSignal& stop) { return stop.wait_for(d); }

// A stop that comes during the sleep is noticed only after all of `d`, yet still gives false.
bool Clock::sleep_unless(std::chrono::nanoseconds d, core::StopSignal& stop) {
  if (stop.requested()) return false;
  sleep_for(d);
  return !stop.requested();
}

}  // namespace velistra::platform
