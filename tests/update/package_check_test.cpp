// A package is installed only where it runs: the system's executable format
// and the processor the platform key names.
#include "update/package_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace velistra::update {
namespace {

// Writes the low width bytes of value in little-endian order, the lowest first: 0x8664 with width
// 2 becomes 0x64, 0x86. The string must already reach past at + width - 1, as nothing here makes
// it grow.
void put(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// A DOS stub whose e_lfanew points at the PE header, as linkers write it.
std::string pe(std::uint32_t machine, std::uint32_t characteristics = 0x0022, std::uint32_t header_at = 0x80) {
  std::string bytes(4096, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // Offset 0x3c is where the DOS header keeps e_lfanew.
  put(bytes, 0x3c, header_at, 4);
  // The 24 bytes are the 4-byte signature and the 20-byte COFF header. With header_at at 1 << 20
  // they lie beyond the 4096 bytes, so only the pointer is written and it leads past the end.
  if (header_at + 24 <= bytes.size()) {
    // The explicit length keeps the two zero bytes, which a plain C string would lose.
    bytes.replace(header_at, 4, std::string("PE\0\0", 4));
    put(bytes, header_at + 4, machine, 2);
    // Characteristics is the last field of the COFF header. The default 0x0022 includes 0x0002,
    // the flag for an executable image.
    put(bytes, header_at + 22, characteristics, 2);
  }
  return bytes;
}

std::string elf(std::uint32_t machine) {
  std::string bytes(4096, '\0');
  bytes.replace(0, 4,
                "\x7f"
                "ELF");
  bytes[4] = 2;  // 64-bit
  bytes[5] = 1;  // little-endian
  // In ELF, e_machine is at offset 18; 62 is x86-64 and 183 is AArch64.
  put(bytes, 18, machine, 2);
  return bytes;
}

// The rows vary format, processor and platform key separately, so each refusal has its own
// message. The PE file with 0x0020 lacks the executable flag and is refused although its machine
// 0x8664 is the right one. On windows-arm64 even a matching ARM64 program is refused, because the
// platform itself has no builds.
TEST(PackageCheck, OnlyAProgramOfThisSystemAndProcessorPasses) {
  struct Case {
    const char* name;
    std::string package;
    const char* platform;
    const char* error;  // empty: it passes
  };
  const Case cases[] = {
      {"a Windows x86-64 program", pe(0x8664), "windows-x86_64", ""},
      {"a 32-bit Windows program", pe(0x14c), "windows-x86_64",
       "the update package is not a program for windows-x86_64 (PE machine 0x14c)"},
      {"an ARM64 Windows program", pe(0xaa64), "windows-x86_64",
       "the update package is not a program for windows-x86_64 (PE machine 0xaa64)"},
      {"a PE file that is no executable image", pe(0x8664, 0x0020), "windows-x86_64",
       "the update package is not a program for windows-x86_64 (PE machine 0x8664)"},
      {"a header pointer past the end", pe(0x8664, 0x22, 1u << 20), "windows-x86_64",
       "the update package is not a Windows program"},
      {"the DOS stub alone", std::string("MZ"), "windows-x86_64", "the update package is not a Windows program"},
      {"a Linux program on Windows", elf(62), "windows-x86_64", "the update package is not a Windows program"},
      {"a Windows processor with no builds", pe(0xaa64), "windows-arm64", "no update package runs on windows-arm64"},
      {"a Linux x86-64 program", elf(62), "linux-x86_64", ""},
      {"a Windows program on Linux", pe(0x8664), "linux-x86_64", "the update package is not a Linux executable"},
      {"a Linux program for another processor", elf(183), "linux-x86_64",
       "the update package is not an executable for linux-x86_64 (ELF machine 183)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = check_package_runs_here(c.package, c.platform);
    // An empty error text marks a row that must pass; the others must fail with exactly their
    // text.
    if (*c.error == '\0') {
      EXPECT_TRUE(s) << s.error().message;
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace velistra::update
