#include "core/error.h"

#include <cstring>

namespace velistra {

std::string os_error_text(int code) {
  char buf[256];
#ifdef _WIN32
  const char* text = strerror_s(buf, sizeof buf, code) == 0 ? buf : "Unknown error";
#else
  const char* text = strerror_r(code, buf, sizeof buf);  // GNU variant returns the text
#endif
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace velistra
