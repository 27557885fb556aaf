/*
 * Runs each dialog as a zenity child process started by spawn. prompt and message_box block in
 * run_capture, which reads the child's output until it closes and then reaps it; show_message
 * returns at once and leaves its child in shown_ to be reaped later. The mutex guards shut_down_
 * and both pid sets, and is free while run_capture waits, so shut_down can get in and signal the
 * children. After shut_down, further calls return without starting a box.
 */
#include "platform/zenity/zenity_dialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/utf8.h"

extern char** environ;

namespace velistra::platform::zenity {

namespace {

// zenity's entry label reads backslash escapes and "_" mnemonics; doubled,
// each stands for itself.
std::string escape_entry_label(std::string_view s) {
  // For example, save_all becomes save__all.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '_') out += c;
    out += c;
  }
  return out;
}

}  // namespace

namespace {

constexpr int kStopPollMs = 50;  // how soon a stop closes a prompt

// Whoever receives this must reap pid and close out.
struct Spawned {
  pid_t pid = 0;
  int out = -1;  // the read end of its standard output, or -1
};

// Starts argv[0] from PATH with the environment plus `extra_env`, standard
// input and error on /dev/null, standard output to a pipe (`capture`) or to
// /dev/null.
Result<Spawned> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, bool capture) {
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    bool replaced = false;
    // Names are compared up to and including the "=", so DISPLAY=:1 drops an inherited DISPLAY=:0
    // but leaves a longer name such as DISPLAYX alone.
    for (auto& x : extra_env)
      if (kv.substr(0, kv.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) env_store.emplace_back(kv);
  }
  env_store.insert(env_store.end(), extra_env.begin(), extra_env.end());
  // These point into the stored strings, so they are filled only once each store is complete:
  // growing a store could move its strings.
  std::vector<char*> envp, args;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store = argv;
  for (auto& s : argv_store) args.push_back(s.data());
  args.push_back(nullptr);

  int out[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own ends out of the child; the copy that dup2 puts on
  // descriptor 1 stays open.
  if (capture && pipe2(out, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (capture)
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Libraries open descriptors of their own without close-on-exec (the web
  // engine, libcurl): the dialog gets none of them.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must go, or the reads in run_capture would never see end of file.
  if (capture) close(out[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    if (capture) close(out[0]);
    return fail(std::string(argv[0]) + " を起動できません: " + os_error_text(rc));
  }
  return Spawned{pid, capture ? out[0] : -1};
}

void wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<std::string> run_capture(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                                const std::function<void(pid_t)>& started, const std::function<void(pid_t)>& ending,
                                const std::atomic<bool>* stop) {
  auto child = spawn(argv, extra_env, true);
  if (!child) return std::unexpected(child.error());
  if (started) started(child->pid);
  std::string text;
  char buf[4096];
  bool ended = false;
  for (;;) {
    if (stop != nullptr) {
      // Ends the child on a stop; its output then closes and the loop ends.
      if (!ended && stop->load()) {
        ::kill(child->pid, SIGTERM);
        ended = true;
      }
      pollfd ready{child->out, POLLIN, 0};
      // The timeout brings the loop back to look at the stop flag. Without a stop pointer the loop
      // simply blocks in read.
      const int polled = ::poll(&ready, 1, kStopPollMs);
      if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    }
    const ssize_t n = read(child->out, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(child->out);
  if (ending) ending(child->pid);  // before the reap, while the id is still ours
  wait_child(child->pid);
  return text;
}

ZenityDialogs::ZenityDialogs(std::string display_name, std::string program)
    : display_(std::move(display_name)), program_(std::move(program)) {}

ZenityDialogs::~ZenityDialogs() { shut_down(); }

std::vector<std::string> ZenityDialogs::environment(std::vector<std::string> extra) const {
  if (!display_.empty()) extra.push_back("DISPLAY=" + display_);
  return extra;
}

std::function<void(pid_t)> ZenityDialogs::track() {
  return [this](pid_t pid) {
    std::lock_guard lock(m_);
    open_.insert(pid);
    // shut_down may have run between the caller's check and this call, when the pid was not yet in
    // open_ to be signalled.
    if (shut_down_) ::kill(pid, SIGTERM);
  };
}

std::function<void(pid_t)> ZenityDialogs::untrack() {
  return [this](pid_t pid) {
    std::lock_guard lock(m_);
    // Runs before the reap, so shut_down cannot signal a pid that the system has since given to
    // another process.
    open_.erase(pid);
  };
}

Result<std::string> ZenityDialogs::prompt(std::string_view message, std::string_view caption,
                                          const std::atomic<bool>& stop) {
  {
    // The lock ends with this block because track and untrack take the same non-recursive mutex
    // during run_capture.
    std::lock_guard lock(m_);
    if (shut_down_ || stop.load()) return std::string();  // answered as cancelled
  }
  auto r = run_capture({program_, "--entry", "--title=" + std::string(caption), "--text=" + escape_entry_label(message),
                        "--entry-text="},
                       environment({"VELISTRA_PROMPT_MSG=" + std::string(message)}), track(), untrack(), &stop);
  if (!r) return r;
  // An answer that arrives just as the stop is set is dropped too.
  if (stop.load()) return std::string();  // closed by the stop: a cancel
  std::string text = utf8_lossy(*r);
  // Removes one newline only, so "abc\n" gives "abc". The exit status is not examined: a cancel
  // that prints nothing and an empty entry both give an empty string.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Status ZenityDialogs::message_box(std::string_view text, std::string_view caption) {
  {
    std::lock_guard lock(m_);
    if (shut_down_) return {};
  }
  auto r =
      run_capture({program_, "--info", "--no-markup", "--title=" + std::string(caption), "--text=" + std::string(text)},
                  environment(), track(), untrack());
  if (!r) return std::unexpected(r.error());
  return {};
}

Status ZenityDialogs::show_message(std::string_view text, std::string_view caption) {
  // Held through the spawn and the insert, so shut_down cannot slip between them and miss the new
  // box.
  std::lock_guard lock(m_);
  if (shut_down_) return {};
  reap_finished();
  auto child =
      spawn({program_, "--info", "--no-markup", "--title=" + std::string(caption), "--text=" + std::string(text)},
            environment(), false);
  if (!child) return std::unexpected(child.error());
  shown_.insert(child->pid);
  return {};
}

void ZenityDialogs::reap_finished() {
  for (auto it = shown_.begin(); it != shown_.end();) {
    int status = 0;
    // Zero means the child still runs. A reaped pid and an error both drop the entry, as neither
    // leaves anything to wait for.
    if (waitpid(*it, &status, WNOHANG) != 0)
      it = shown_.erase(it);
    else
      ++it;
  }
}

void ZenityDialogs::shut_down() {
  std::set<pid_t> boxes;
  {
    std::lock_guard lock(m_);
    shut_down_ = true;
    // A waiting prompt or box sees its child end and answers as cancelled.
    for (pid_t pid : open_) ::kill(pid, SIGTERM);
    // Taking the set under the lock lets the waits below run without it, and a second call, such
    // as the destructor's, finds nothing left.
    boxes = std::move(shown_);
    shown_.clear();
  }
  for (pid_t pid : boxes) {
    ::kill(pid, SIGTERM);
    wait_child(pid);
  }
}

}  // namespace velistra::platform::zenity
