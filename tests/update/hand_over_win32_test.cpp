// The update's installer is written to a file of its own in the temporary
// folder and started passive with this process's id; the stand-in
// installer (win32_args_recorder) writes down how it was started.
#include "update/hand_over.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "core/os/path.h"

namespace velistra::update {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HandOver, TheInstallerStartsPassiveWithThisProcesssId) {
  const fs::path args = fs::temp_directory_path() / fmt::format("velistra-hand-over-{}.txt", ::GetCurrentProcessId());
  fs::remove(args);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"VELISTRA_ARGS_FILE", args.c_str()));
  const std::string installer = read_file(VELISTRA_ARGS_RECORDER);
  ASSERT_FALSE(installer.empty());

  auto started = start_passive_installer(installer, "1.0.0");
  ASSERT_TRUE(started) << started.error().message;
  const std::string name = os::path_to_utf8(started->filename());
  EXPECT_TRUE(name.starts_with("velistra-1.0.0-setup-") && name.ends_with(".exe")) << name;
  EXPECT_EQ((started->parent_path() / "").lexically_normal(), (fs::temp_directory_path() / "").lexically_normal());
  EXPECT_EQ(read_file(*started), installer);

  for (int i = 0; i < 300 && !fs::exists(args); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string line = read_file(args);
  EXPECT_TRUE(line.ends_with(fmt::format(" /PASSIVE /PID={}", ::GetCurrentProcessId()))) << line;
  EXPECT_NE(line.find(name), std::string::npos) << line;

  // Each update has a file of its own.
  auto again = start_passive_installer(installer, "1.0.0");
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *started);
  for (int i = 0; i < 100; ++i) {
    std::error_code ec;
    if (fs::remove(*started, ec) && fs::remove(*again, ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fs::remove(args);
}

}  // namespace
}  // namespace velistra::update
