// Start-up time of the program: from exec to the main page's first script,
// and to the page's "subscriptions in place", each as the median of several
// runs; the reference is a bare web view's exec to first script, run
// alternately in the same process. Prints the ratios and the load average.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
  double first_script_ms = -1;
  double ready_ms = -1;
};

long long now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Starts `argv` with a fresh home and reads its "[startup] main ..." lines.
std::optional<Times> run_once(const std::vector<std::string>& argv, int run, bool program) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() /
      ("velistra-startup-" + std::to_string(::getpid()) + "-" + std::to_string(run) + (program ? "p" : "r"));
  std::filesystem::create_directories(home / ".config" / "velistra");
  // A port of its own, so that another velistra on this machine does not matter.
  std::ofstream(home / ".config" / "velistra" / "settings.json") << "{\"mcp_port\": " << (41000 + run % 1000) << "}\n";
  int err[2];
  if (::pipe(err) != 0) return std::nullopt;
  const long long start = now_us();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("VELISTRA_TRACE_STARTUP", "1", 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(err[1]);
  Times t;
  std::string buf;
  auto until = Clock::now() + std::chrono::seconds(30);
  bool waiting_for_ready = false;
  while ((t.first_script_ms < 0 || t.ready_ms < 0) && Clock::now() < until) {
    if (t.first_script_ms >= 0 && !waiting_for_ready) {
      // A page that never says it is ready still gives its first figure.
      waiting_for_ready = true;
      until = Clock::now() + std::chrono::seconds(10);
    }
    pollfd p{err[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[1024];
    const ssize_t n = ::read(err[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, std::size_t(n));
    for (std::size_t nl; (nl = buf.find('\n')) != std::string::npos; buf.erase(0, nl + 1)) {
      const std::string line = buf.substr(0, nl);
      long long at = 0;
      if (std::sscanf(line.c_str(), "[startup] main document-start %lld", &at) == 1 && t.first_script_ms < 0)
        t.first_script_ms = double(at - start) / 1000.0;
      if (std::sscanf(line.c_str(), "[startup] main ready %lld", &at) == 1 && t.ready_ms < 0)
        t.ready_ms = double(at - start) / 1000.0;
    }
  }
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
    if (i == 49) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::usleep(20000);
  }
  ::close(err[0]);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  if (t.first_script_ms < 0) return std::nullopt;
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // Another build of the program, to compare two builds on one machine.
  const std::string program = argc > 2 ? argv[2] : VELISTRA_PROGRAM_PATH;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "needs an X display: tests/x11/run_with_xvfb.sh --wm %s\n", argv[0]);
    return 2;
  }
  std::vector<double> ref_first, prog_first, prog_ready;
  // One warm-up of each, so that both start from a warm page cache.
  (void)run_once({REFERENCE_PATH}, 0, false);
  (void)run_once({program}, 0, true);
  for (int i = 1; i <= runs; ++i) {
    const std::string data = (std::filesystem::temp_directory_path() / ("velistra-ref-" + std::to_string(i))).string();
    if (auto r = run_once({REFERENCE_PATH, data}, i, false)) ref_first.push_back(r->first_script_ms);
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
    if (auto p = run_once({program}, i, true)) {
      prog_first.push_back(p->first_script_ms);
      if (p->ready_ms >= 0) prog_ready.push_back(p->ready_ms);
    }
  }
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  const double ref = median(ref_first);
  std::printf("runs: %zu program, %zu reference; load average %.2f %.2f %.2f\n", prog_first.size(), ref_first.size(),
              load[0], load[1], load[2]);
  std::printf("reference, bare web view, exec -> first script: median %.0f ms\n", ref);
  std::printf("velistra, exec -> main page's first script:      median %.0f ms (%.2fx the reference)\n",
              median(prog_first), median(prog_first) / ref);
  if (prog_ready.empty()) {
    std::printf("velistra, exec -> subscriptions in place:        not reported by this page\n");
  } else {
    std::printf("velistra, exec -> subscriptions in place:        median %.0f ms (%.2fx the reference, %zu runs)\n",
                median(prog_ready), median(prog_ready) / ref, prog_ready.size());
  }
  return prog_first.empty() || ref_first.empty() ? 1 : 0;
}
