#pragma once
// Which files the scripts' READ_FILE and WRITE_FILE may touch, and how they
// are opened so that a swapped link cannot send them elsewhere.
#include <atomic>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velistra::script {

// Where scripts may read and write files.
struct PathPolicy {
  std::filesystem::path working_dir;                 // base of relative paths
  std::vector<std::filesystem::path> allowed_roots;  // every path must resolve inside one
  // Never reached, though inside an allowed root: the program's own data
  // folder, whose token, settings and stores a script must not read or plant.
  std::vector<std::filesystem::path> denied_roots;
};
// The working folder as the base, and as the allowed roots the user's
// profile, roaming and local data folders ($HOME, $XDG_CONFIG_HOME or
// ~/.config, $XDG_DATA_HOME or ~/.local/share).
PathPolicy default_path_policy();

// An allowed path, split at the allowed folder that holds it; neither part
// contains a link or a "..".
struct AllowedPath {
  std::filesystem::path root;
  std::filesystem::path relative;  // empty: the root itself
  std::filesystem::path full() const { return relative.empty() ? root : root / relative; }
};

enum class PathRefusal {
  outside,   // a ".." component, or outside every allowed root
  own_data,  // inside a denied root
  nul,       // holds NUL, where the system would end the name
};

// The path with every link resolved (dangling links too), or why it is
// refused. A relative path is resolved against the working folder first and
// is held to the same roots.
std::expected<AllowedPath, PathRefusal> resolve_allowed_path(std::string_view path, const PathPolicy& policy);
bool is_path_allowed(std::string_view path, const PathPolicy& policy);
bool is_path_allowed(std::string_view path);
// Whether a "/" or "\\" separated path has a ".." component.
bool has_dotdot_component(std::string_view path);

// READ_FILE's read: a regular file only, opened without following a link on
// the way and without blocking (a FIFO or a device never holds the run),
// read in slices that look at the stop flag; more than `limit` bytes is
// too_large.
enum class ReadOutcome { ok, failed, too_large, stopped };
ReadOutcome read_allowed_file(const AllowedPath& path, const std::atomic<bool>& stop, std::size_t limit,
                              std::string& data);
// WRITE_FILE's write: created or emptied only once it is known to be a
// regular file reached without a link.
bool write_allowed_file(const AllowedPath& path, std::string_view data);

#ifndef _WIN32
// Opens a resolved path without following any link on the way, from its root
// down (openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the kernel
// has it, an O_NOFOLLOW walk otherwise), so that a folder swapped for a link
// after the check cannot send the open elsewhere. -1 with errno on failure.
int open_beneath(const AllowedPath& path, int flags, unsigned mode = 0);
// The walk alone: every folder of an absolute path from "/" opened with
// O_NOFOLLOW, then the last component. The fallback of open_beneath.
int open_by_walk(const std::filesystem::path& absolute, int flags, unsigned mode = 0);
#endif

}  // namespace velistra::script
