#pragma once
#include <string_view>

namespace velistra {
// Where a development build's windows take their pages from (the UI's
// development server); empty in the program, which shows its embedded pages.
// Compiled for each executable, so that main.cpp is compiled once for both.
std::string_view dev_page_source();
}  // namespace velistra
