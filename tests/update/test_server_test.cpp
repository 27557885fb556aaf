// The release server other tests start on their own, and the settings it
// hands to the program.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "support.h"
#include "update/updater.h"

extern char** environ;

namespace velistra::update {
namespace {

using namespace testing;

// Sets the variable for one scope. An earlier value is not put back; the variable is just removed
// at the end.
struct ScopedEnv {
  explicit ScopedEnv(const std::string& value) { ::setenv("VELISTRA_UPDATE_TEST_SETTINGS", value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv("VELISTRA_UPDATE_TEST_SETTINGS"); }
};

// Plays the whole path with a separate server process: wait for its settings file, load it into
// the options, check, install over exe, then stop the server and see that it cleaned up.
TEST(UpdateTestServer, ServesASignedReleaseThatTheProgramsSettingsReach) {
  TempDir dir;
  const fs::path folder = dir.path() / "server", settings = folder / "updater.json";
  const fs::path exe = dir.path() / "velistra";
  write_file(exe, fake_executable(1000, 2));
  std::vector<std::string> args = {UPDATE_TEST_SERVER, folder, "--version", "1.2.0", "--package", UPDATE_PROBE_NEW};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change until the spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Up to 30 seconds, 3000 rounds of 10 ms. Seeing the file is enough to read it, as the server
  // renames it into place when complete.
  for (int i = 0; i < 3000 && !fs::exists(settings); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(settings));
  const auto written = nlohmann::json::parse(read_file(settings));

  UpdaterOptions options;
  options.executable = exe;
  {
    ScopedEnv env(settings.string());
    ASSERT_TRUE(apply_test_settings(options));
  }
  EXPECT_EQ(options.settings.endpoint, written["endpoint"]);
  Updater updater(options);
  auto offer = updater.check();
  ASSERT_TRUE(offer && *offer) << (offer ? "nothing offered" : offer.error().message);
  EXPECT_EQ((*offer)->version, "1.2.0");
  auto installed = updater.download_and_install({});
  EXPECT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(read_file(exe), read_file(UPDATE_PROBE_NEW));

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The server removes the file between the signal and its exit, so this holds only after waitpid.
  EXPECT_FALSE(fs::exists(settings));
}

TEST(UpdateTestServer, IncompleteSettingsKeepTheBuiltInOnes) {
  TempDir dir;
  const fs::path file = dir.path() / "updater.json";
  write_file(file, R"({"endpoint": "https://127.0.0.1:1/latest.json"})");
  UpdaterOptions options;
  const UpdaterSettings built_in = options.settings;
  ScopedEnv env(file.string());
  auto s = apply_test_settings(options);
  ASSERT_FALSE(s);
  EXPECT_THAT(s.error().message, ::testing::HasSubstr("need the texts endpoint, public_key and ca_file"));
  // The file did name an endpoint. It must not be taken over alone, or the new address would be
  // paired with the built-in key.
  EXPECT_EQ(options.settings.endpoint, built_in.endpoint);
  EXPECT_EQ(options.settings.public_key, built_in.public_key);
}

}  // namespace
}  // namespace velistra::update
