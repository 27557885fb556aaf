/*
 * Shows dialogs by running an external program and blocking the calling thread until it ends. Both
 * dialogs put together arguments and environment entries and pass them to run_capture, which
 * starts the child, collects its output and reaps it. The exit status is not examined, so a
 * prompt's result is simply what the program printed.
 */
#include "platform/x11/dialogs.h"

#include "platform/x11/x11_common.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace velistra::platform::x11 {

namespace {

// zenity's entry label reads backslash escapes and "_" mnemonics; doubled,
// each stands for itself.
std::string escape_entry_label(std::string_view s) {
  // For example, a_b becomes a__b.
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '_') out += c;
    out += c;
  }
  return out;
}

}  // namespace

Result<std::string> run_capture(const std::vector<std::string>& argv,
                                const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_store;
  // Names are compared with their "=", so DISPLAY=:1 replaces DISPLAY=:0 but leaves a longer name
  // such as DISPLAY_X alone.
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    bool replaced = false;
    for (auto& x : extra_env)
      if (kv.substr(0, kv.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1))
        replaced = true;
    if (!replaced) env_store.emplace_back(kv);
  }
  env_store.insert(env_store.end(), extra_env.begin(), extra_env.end());
  // These hold pointers into env_store and argv_store, which must not change from here until the
  // spawn.
  std::vector<char*> envp, args;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store = argv;
  for (auto& s : argv_store) args.push_back(s.data());
  args.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 does not
  // inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno.
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // While we held the write end open, the read loop would never see end of file.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return fail(std::string(argv[0]) + " を起動できません: " + os_error_text(rc));
  }
  std::string text;
  char buf[4096];
  // Reads to the end before waiting: a child with more output than the pipe holds would otherwise
  // block while we wait for it.
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return text;
}

ZenityDialogs::ZenityDialogs(std::string display_name, std::string program)
    : display_(std::move(display_name)), program_(std::move(program)) {}

Result<std::string> ZenityDialogs::prompt(std::string_view message, std::string_view caption) {
  std::vector<std::string> env = {"VELISTRA_PROMPT_MSG=" + std::string(message)};
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  auto r = run_capture({program_, "--entry", "--title=" + std::string(caption),
                        "--text=" + escape_entry_label(message), "--entry-text="},
                       env);
  if (!r) return r;
  std::string text = sanitize_utf8(*r);
  // Takes off just the one line end that zenity prints after the entry.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

Status ZenityDialogs::message_box(std::string_view text, std::string_view caption) {
  std::vector<std::string> env;
  if (!display_.empty()) env.push_back("DISPLAY=" + display_);
  auto r = run_capture({program_, "--info", "--no-markup", "--title=" + std::string(caption),
                        "--text=" + std::string(text)},
                       env);
  // Only a failure to run the program is reported; its output is dropped.
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace velistra::platform::x11
