/*
 * Keeps one process-wide flag that starts false and is never cleared here.
 */
#include "core/ending.h"

#include <atomic>

namespace velistra {

namespace {
std::atomic<bool> ending{false};
// A signal handler may use an atomic only if it is lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void request_program_end() noexcept { ending.store(true); }
bool program_ending() noexcept { return ending.load(); }

}  // namespace velistra
