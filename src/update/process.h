#pragma once
// The process facility's restart and the desktop's URL opener.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velistra::update {

// What a restart starts again. The path is read at start-up: once an update
// has replaced the file, /proc/self/exe names the deleted old one.
struct LaunchRecord {
  std::filesystem::path executable;
  std::vector<std::string> arguments;  // argv, argv[0] included
};

Result<LaunchRecord> record_launch(int argc, const char* const* argv);

// Fails with the text a restart would give when `launch` cannot be started.
Status check_restartable(const LaunchRecord& launch);

// Replaces this process with a fresh start of `launch`, every descriptor but
// the standard three closed on exec (the new process binds the same ports)
// and no signal blocked. Returns only on failure.
Status restart_process(const LaunchRecord& launch);

// Opens an https URL with `opener` (found on PATH unless it names a path),
// started from an argument vector without a shell, in a session of its own
// and not waited for; every other scheme is refused.
Status open_url(std::string_view url, const std::string& opener = "xdg-open");

}  // namespace velistra::update
