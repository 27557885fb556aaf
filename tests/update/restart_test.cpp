#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support.h"

extern char** environ;

namespace velistra::update {
namespace {

using namespace testing;

// The old program installs the new one over its own file and restarts: the
// same process then runs the new file from the recorded path, its port is
// free again and it holds no descriptor of the old one.
TEST(Restart, AfterAnInstallTheNewProgramRunsFromTheRecordedPath) {
  TempDir dir;
  TestPki pki(dir.path());
  SigningKey key(dir.path(), "release");
  TlsServer server(pki.cert, pki.key);
  const fs::path exe = dir.path() / "bin" / "velistra";
  fs::create_directories(exe.parent_path());
  fs::copy_file(UPDATE_PROBE_OLD, exe);
  fs::permissions(exe, fs::perms(0755));
  const fs::path package = dir.path() / "velistra-1.0.0";
  fs::copy_file(UPDATE_PROBE_NEW, package);
  server.set("/latest.json", {200, manifest_json("1.0.0", server.url("/pkg"), key.sign(package))});
  server.set("/pkg", {200, read_file(package)});

  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, input[0], 0);
  const std::vector<std::string> args = {exe, dir.path(), server.url("/latest.json"), pki.ca, key.public_base64()};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(input[0]);

  const fs::path status = dir.path() / "status";
  for (int i = 0; i < 3000 && !fs::exists(status); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string reported = read_file(status);
  std::error_code ec;
  const std::string running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  ::close(input[1]);
  int code = 0;
  if (reported.empty()) ::kill(pid, SIGKILL);
  ::waitpid(pid, &code, 0);

  EXPECT_EQ(reported, "new bound=1 inherited=0 args=5");
  EXPECT_EQ(running, exe.string());  // not "... (deleted)"
  EXPECT_EQ(read_file(exe), read_file(package));
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 0);
}

}  // namespace
}  // namespace velistra::update
