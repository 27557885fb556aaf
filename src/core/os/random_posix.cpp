#include <sodium.h>

#include <mutex>

#include "core/os/random.h"

namespace velistra::os {

void random_bytes(unsigned char* out, std::size_t size) {
  static std::once_flag once;
  std::call_once(once, [] {
    // Picks the best random source once; randombytes_buf works even if it fails.
    [[maybe_unused]] const int rc = sodium_init();
  });
  randombytes_buf(out, size);
}

}  // namespace velistra::os
