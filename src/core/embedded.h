#pragma once
// A file built into the executable (see cmake/embed.cmake).
#include <cstdint>
#include <span>
#include <string_view>

namespace velistra {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  std::span<const std::uint8_t> data;
};

}  // namespace velistra
