#pragma once
// Whether a downloaded package is a program this platform runs: one for
// another system or processor would be installed and then fail to start.
#include <string_view>

#include "core/error.h"

namespace velistra::update {

// "linux-x86_64" and "linux-aarch64": a 64-bit little-endian ELF file of
// that machine; "windows-x86_64": a PE executable image for machine 0x8664.
Status check_package_runs_here(std::string_view package, std::string_view platform);

}  // namespace velistra::update
