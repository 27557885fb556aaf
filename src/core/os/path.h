#pragma once
// Paths and UTF-8 text. A std::filesystem::path made from a std::string is
// read in the ANSI code page on Windows, so every path made from text (a
// name from the page, a script, the environment) goes through these.
#include <filesystem>
#include <string>
#include <string_view>

namespace velistra::os {

// A path given as text (by a script, the page, an agent) is refused when it
// holds NUL: the system would end the name there and reach another file.
inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

#ifdef _WIN32
// Through UTF-16 as widen/narrow convert (U+FFFD for what does not convert):
// the library's own conversion throws on a name that is not valid UTF-16.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);
#else
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
#endif

}  // namespace velistra::os
