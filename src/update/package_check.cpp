/*
 * Reads the header fields of a package to tell whether it is a program for the given platform. The
 * platform's name picks the format, PE for Windows names and ELF for the others, and a
 * little-endian reader fetches the numbers. That reader does no bounds check, so each caller tests
 * the package's size before using it.
 */
#include "update/package_check.h"

#include <cstdint>

#include <fmt/format.h>

namespace velistra::update {

namespace {

// Goes from the last byte to the first, so the bytes 3E 00 read with width 2 give 0x003E, 62. `at
// + width` must lie within `bytes`, and `width` must be at most 4 to fit the result.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

Status elf_runs_here(std::string_view package, std::string_view platform) {
  // The literal is split because E is a hex digit and would be taken into the \x7f escape. Twenty
  // bytes reach just past the machine field at offset 18.
  if (!package.starts_with("\x7f"
                           "ELF") ||
      package.size() < 20)
    return fail("the update package is not a Linux executable");
  const unsigned machine = little_endian(package, 18, 2);
  const unsigned wanted = platform == "linux-x86_64" ? 62u : platform == "linux-aarch64" ? 183u : 0u;
  // ELFCLASS64, little-endian
  if (package[4] != 2 || package[5] != 1 || machine != wanted)
    return fail(fmt::format("the update package is not an executable for {} (ELF machine {})", platform, machine));
  return {};
}

// The DOS header's "MZ" and, where its e_lfanew points, "PE\0\0" and the
// file header: the machine, then the characteristics 18 bytes on.
Status pe_runs_here(std::string_view package, std::string_view platform) {
  constexpr std::uint32_t kAmd64 = 0x8664;
  constexpr std::uint32_t kExecutableImage = 0x0002;
  if (!package.starts_with("MZ") || package.size() < 0x40) return fail("the update package is not a Windows program");
  const std::uint32_t pe = little_endian(package, 0x3c, 4);
  // `pe` comes from the file and may be any 32-bit value. Testing it against the size first keeps
  // the subtraction from wrapping; the 24 bytes are the 4 of the mark plus the 20 of the file
  // header. The explicit length 4 keeps the two NULs in the comparison.
  if (pe > package.size() || package.size() - pe < 24 || package.substr(pe, 4) != std::string_view("PE\0\0", 4))
    return fail("the update package is not a Windows program");
  const std::uint32_t machine = little_endian(package, pe + 4, 2);
  const std::uint32_t characteristics = little_endian(package, pe + 22, 2);
  if (machine != kAmd64 || !(characteristics & kExecutableImage))
    return fail(fmt::format("the update package is not a program for {} (PE machine {:#x})", platform, machine));
  return {};
}

}  // namespace

Status check_package_runs_here(std::string_view package, std::string_view platform) {
  if (platform.starts_with("windows-")) {
    // Other Windows names stop here instead of falling through to the ELF test.
    if (platform != "windows-x86_64") return fail(fmt::format("no update package runs on {}", platform));
    return pe_runs_here(package, platform);
  }
  return elf_runs_here(package, platform);
}

}  // namespace velistra::update
