#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>

#include "core/os/random.h"

namespace velistra::os {

void random_bytes(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const ULONG part = static_cast<ULONG>(size > 0x10000 ? 0x10000 : size);
    // Predictable ids or tokens would be worse than no program.
    if (::BCryptGenRandom(nullptr, out, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) std::abort();
    out += part;
    size -= part;
  }
}

}  // namespace velistra::os
