/*
 * Returns the version text the build defines for this executable.
 */
#include "main/win32/program_version.h"

namespace velistra {
std::string_view program_version() { return VELISTRA_PROGRAM_VERSION; }
}  // namespace velistra
