// scripts/run.sh on a machine without a display: it starts the program on a
// virtual display, says where the MCP server is, and the server answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "storage/temp_data_dir.h"
#include "support/loopback.h"

TEST(RunScript, WithoutADisplayTheProgramStartsOnAVirtualOneAndItsMcpServerAnswers) {
  velistra::storage::testing::TempDataDir dir;
  const int port = velistra::loopback::free_port();
  std::filesystem::create_directories(dir.data());
  // The port is chosen here and stored before the start, so the test knows which address to expect
  // and to call.
  std::ofstream(dir.data() / "settings.json") << "{\"mcp_port\": " << port << "}\n";

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The child becomes leader of a new session, and so of a process group numbered by its pid. That
  // lets the final kill(-pid) reach the script and whatever it started in that group. Exit code
  // 127 is for a bash that could not be started.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setsid();
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::unsetenv("DISPLAY");
    // The program finds its data folder from its own environment.
    ::setenv("XDG_CONFIG_HOME", (dir.root() / "config").c_str(), 1);
    ::setenv("HOME", (dir.root() / "home").c_str(), 1);
    ::setenv("VELISTRA_PROGRAM", VELISTRA_PROGRAM_PATH, 1);
    ::execl("/bin/bash", "bash", VELISTRA_RUN_SH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);

  // The script tells where the server is.
  std::string printed;
  // The text stops at token= because the value after it is not known here.
  const std::string expected = "MCP server: http://127.0.0.1:" + std::to_string(port) + "/mcp?token=";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (printed.find(expected) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{out[0], POLLIN, 0};
    // Waiting in slices of 200 ms lets the loop check the 60-second limit again even when nothing
    // is printed.
    if (::poll(&p, 1, 200) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    // Zero means no process holds the write end any more; the parent closed its own copy above.
    if (n <= 0) break;
    printed.append(buf, std::size_t(n));
  }
  EXPECT_NE(printed.find(expected), std::string::npos) << printed;
  EXPECT_NE(printed.find("virtual display :"), std::string::npos) << printed;

  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(2));
  const std::string hello = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
                            R"("capabilities":{},"clientInfo":{"name":"run-test","version":"1"}}})";
  std::string answer;
  // A failed call or another status is tried again after 200 ms, up to 100 times.
  for (int i = 0; i < 100 && answer.empty(); ++i) {
    auto res = client.Post("/mcp", hello, "application/json");
    if (res && res->status == 200)
      answer = res->body;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_NE(answer.find("\"serverInfo\""), std::string::npos) << answer;

  ::kill(-pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out[0]);
}
