/*
 * Records how the program was started, starts it again in place, and opens links in an external
 * program. A restart runs execv in the current process with the recorded path and arguments, so on
 * success nothing after it runs. Opening a link forks twice and learns of a failed exec through a
 * pipe. Both paths prepare the new program alike: descriptors above the standard three are marked
 * close-on-exec and the signal mask is emptied.
 */
#include "update/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "update/https_get.h"

namespace velistra::update {

namespace {

constexpr std::string_view kDeleted = " (deleted)";

// Async-signal-safe: also used between fork and exec.
void close_on_exec_above_stdio() {
  // The descriptors are marked, not closed, so they stay usable if the exec fails. Where
  // close_range fails, the loop marks them one by one up to the soft limit, or to 65536 when that
  // is unlimited or unknown.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  rlimit limit{};
  const rlim_t top =
      ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = 3; fd < top; ++fd) (void)::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

// A blocked signal stays blocked across exec, so the new program would inherit this thread's mask.
void unblock_signals() {
  sigset_t none;
  sigemptyset(&none);
  (void)::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

// The pointers lead into the strings of `args`, which must therefore outlive the result and stay
// unchanged. The null at the end is how execv finds the end of the list.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

std::optional<std::string> find_on_path(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty entry in PATH means the current directory: "/bin::/usr/bin" tries ./xdg-open
    // second.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

std::unexpected<Error> restart_failed(const LaunchRecord& launch, int code) {
  return fail(
      fmt::format("velistra could not be started again: {}: {}", launch.executable.string(), os_error_text(code)));
}

}  // namespace

Result<LaunchRecord> record_launch(int argc, const char* const* argv) {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // Linux adds this suffix to the link's target once the file has been unlinked or replaced, and
  // such a path could not be started later.
  if (ec || exe.empty() || exe.ends_with(kDeleted)) return fail("the program's own executable could not be found");
  LaunchRecord r{std::move(exe), {}};
  for (int i = 0; i < argc; ++i) r.arguments.emplace_back(argv[i]);
  // A program can be started with an empty argv; the path then stands in for argv[0].
  if (r.arguments.empty()) r.arguments.push_back(r.executable.string());
  return r;
}

Status check_restartable(const LaunchRecord& launch) {
  if (launch.executable.empty()) return fail("velistra could not be started again: its executable is not known");
  if (::access(launch.executable.c_str(), X_OK) != 0) return restart_failed(launch, errno);
  return {};
}

Status restart_process(const LaunchRecord& launch) {
  // Failures that can be foreseen are reported here, before descriptors and signal mask are
  // changed.
  if (auto s = check_restartable(launch); !s) return s;
  const std::string path = launch.executable.string();
  std::vector<std::string> args = launch.arguments;
  auto argv = argv_of(args);
  close_on_exec_above_stdio();
  unblock_signals();
  ::execv(path.c_str(), argv.data());
  return restart_failed(launch, errno);
}

Status open_url(std::string_view url, const std::string& opener) {
  // As unsigned char, bytes above 0x7f do not turn negative and so pass this test; spaces, control
  // characters and DEL are refused.
  for (unsigned char ch : url)
    if (ch <= 0x20 || ch == 0x7f) return fail(fmt::format("only https URLs can be opened: {}", url));
  if (!require_https(url, "address to open")) return fail(fmt::format("only https URLs can be opened: {}", url));
  auto program = find_on_path(opener);
  if (!program) return fail(fmt::format("{} was not found, so the link cannot be opened", opener));

  std::vector<std::string> args{*program, std::string(url)};
  // Built before the fork, because after it a child of a threaded process may make only
  // async-signal-safe calls, and allocating memory is not one.
  auto argv = argv_of(args);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return fail(fmt::format("{} could not be started: {}", opener, os_error_text(errno)));
  // Started through a child that exits at once, so the opener is nobody's
  // child here and needs no reaping; its exec failure comes back through the
  // pipe, which closes when the exec succeeds.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const pid_t opener_pid = ::fork();
    if (opener_pid == 0) {
      ::setsid();
      close_on_exec_above_stdio();
      unblock_signals();
      ::execv(argv[0], argv.data());
      const int code = errno;
      (void)!::write(report[1], &code, sizeof code);
      ::_exit(127);
    }
    ::_exit(opener_pid < 0 ? 1 : 0);
  }
  ::close(report[1]);
  int code = 0;
  if (child < 0) {
    code = errno;
  } else {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ssize_t n;
    while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    // Without a full int in the pipe, no exec failure was reported.
    if (n != static_cast<ssize_t>(sizeof code)) code = 0;
    // The first child exits with 1 when its own fork failed. The real errno is not passed on, so
    // EAGAIN, a usual one for fork, stands in.
    if (!code && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) code = EAGAIN;
  }
  ::close(report[0]);
  if (code) return fail(fmt::format("{} could not be started: {}", opener, os_error_text(code)));
  return {};
}

}  // namespace velistra::update
