#pragma once
// Files and folders where the platforms differ. Failures carry the system's
// text (strerror on Linux, FormatMessage on Windows).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velistra::os {

enum class Access {
  owner_only,  // mode 0600 / 0700; on Windows a DACL that grants the current user alone
  shared,      // the system's default for a file the user picked
};

// Creates or truncates `path` and writes all of `bytes`; with `sync` the data
// reaches the device before it answers. A failed write removes the file, so a
// full disk gets its space back.
Status write_file(const std::filesystem::path& path, std::string_view bytes, Access access, bool sync);

// Whose access a replaced file has afterwards. On Windows a replace that
// keeps the target's own (what the user may have set) is the one that works
// while a reader holds the target; a secret takes the new file's.
enum class ReplaceAccess { keep_target, take_new };

// Puts `from` in the place of `to` in one step: `to` holds either its old or
// its new content, even while a reader holds it open. `to` need not exist.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to,
                    ReplaceAccess access = ReplaceAccess::keep_target);

// Makes a replace in `dir` durable (a no-op where the system does it).
void sync_dir(const std::filesystem::path& dir);

// The whole file, when it is a regular file of at most `max_bytes`; anything
// else (a FIFO, a device, a folder, a larger file) is refused before a byte
// is read, and opening never waits for a writer. On Windows it is opened so
// that a save can replace it meanwhile.
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The refusals of read_file.
inline constexpr std::string_view kNotRegularFileText = "通常のファイルではありません";
// "ファイルサイズが上限（64MB）を超えています" (KB below a megabyte)
inline std::string file_too_large_text(std::uint64_t max_bytes) {
  const bool mb = max_bytes >= (1u << 20);
  return "ファイルサイズが上限（" + std::to_string(mb ? max_bytes >> 20 : max_bytes >> 10) + (mb ? "MB" : "KB") +
         "）を超えています";
}

// False only when nothing is there (the path or a folder on it is missing);
// any other failure to look (permissions, I/O) is an error.
Result<bool> exists(const std::filesystem::path& path);

// The size of the file at `path`.
Result<std::uint64_t> file_size(const std::filesystem::path& path);

// Makes one folder, owner-only; a folder already there is no failure, a file
// in its place is.
Status make_private_dir(const std::filesystem::path& dir);

// Removes a file (never a folder); a missing one is a failure.
Status remove_file(const std::filesystem::path& path);

// Takes from a file or folder of ours every access of others (group and
// others' mode bits; on Windows every entry but the current user's). Links
// and what is not ours are left alone. Silent: a start-up duty.
void restrict_to_owner(const std::filesystem::path& path);

// Whether nobody but the owner (and on Windows the system) may reach `path`.
Result<bool> is_owner_only(const std::filesystem::path& path);

// Visits what `dir` holds, down to `max_depth` folders below it (0: its own
// entries only), never entering a link (a symlink, or a junction or other
// reparse point on Windows). `is_link` tells the visitor what it sees.
struct WalkEntry {
  std::filesystem::path path;
  bool is_dir = false;
  bool is_link = false;
};
void walk_dir(const std::filesystem::path& dir, int max_depth, const std::function<void(const WalkEntry&)>& visit);

}  // namespace velistra::os
