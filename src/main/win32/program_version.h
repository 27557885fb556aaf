#pragma once
#include <string_view>

namespace velistra {
// The version this executable was built as (its resources say the same).
// Compiled for each executable, so that main_win32.cpp is compiled once for
// the program and the update tests' newer release.
std::string_view program_version();
}  // namespace velistra
