/*
 * Returns the build's VELISTRA_DEV_PAGE_SOURCE, or an empty view when undefined.
 */
#include "main/dev_page_source.h"

namespace velistra {
std::string_view dev_page_source() {
#ifdef VELISTRA_DEV_PAGE_SOURCE
  return VELISTRA_DEV_PAGE_SOURCE;
#else
  return {};
#endif
}
}  // namespace velistra
