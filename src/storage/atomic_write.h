#pragma once
// Replacing a JSON data file: the whole text goes to "<name>.json.tmp" beside
// the target, is flushed to disk, and is renamed over the target, so the
// target always holds either its old or its new complete text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/utf8.h"

namespace velistra::storage {

struct AtomicWriteTexts {
  std::string write_failed;   // the temporary file could not be written
  std::string rename_failed;  // the rename failed
  // Macro and script files: a failed rename removes the temporary file and
  // puts the system's text into the "{}" of rename_failed (no cause).
  // Otherwise the temporary file stays and the system's failure is the cause.
  bool remove_temp_on_rename_failure = false;
};

// "index.json" -> "index.json.tmp"
std::filesystem::path temp_path_for(const std::filesystem::path& target);

Status atomic_write_json(const std::filesystem::path& target, std::string_view text, const AtomicWriteTexts& texts);

// The two halves of atomic_write_json, for changes that touch two files: both
// temporary files are written before either is renamed, so a full disk
// changes nothing. A failed write leaves no temporary file.
Result<std::filesystem::path> write_temp_json(const std::filesystem::path& target, std::string_view text,
                                              const AtomicWriteTexts& texts);
Status commit_temp_json(const std::filesystem::path& tmp, const std::filesystem::path& target,
                        const AtomicWriteTexts& texts);

// File helpers shared by the stores.
enum class FileState { missing, present };
// Only a file that is not there is missing; any other failure to look at it
// (permissions, I/O) is an error with the system's text.
Result<FileState> file_state(const std::filesystem::path& path);
// The most a data file may hold: far above what the program writes (a macro
// of a full 50 MB backup fits), far below what would exhaust memory.
inline constexpr std::uint64_t kMaxDataFileBytes = 64ull << 20;
// Settings hold a handful of short values.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 1ull << 20;
// Reads a regular file whole as bytes, refusing anything else or a larger
// one (see os::read_file); the error is the system's text or the refusal.
Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxDataFileBytes);
// Reads a file whole as UTF-8 text: "stream did not contain valid UTF-8" when
// it is not.
Result<std::string> read_file_utf8(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxDataFileBytes);
// The text for bytes that are not UTF-8.
inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";
// Creates a folder and its parents, the new ones owner-only; the error is the
// system's text.
Status create_dirs(const std::filesystem::path& dir);
// At start-up: the data folder, its subfolders and their files lose any
// access of group and others that an older version left them.
void narrow_data_dir(const std::filesystem::path& dir);

// Before a data file is replaced: when it exists, can be read and is damaged
// (not UTF-8, or `intact` says no), its bytes are copied to "<name>.bad" so
// that replacing it loses nothing. What read_file refuses unread (not a
// regular file, larger than `max_bytes`) is moved to "<name>.bad" itself.
// Any other file that cannot be read is left alone.
Status keep_damaged_aside(const std::filesystem::path& path, const std::function<bool(std::string_view text)>& intact,
                          std::uint64_t max_bytes = kMaxDataFileBytes);

}  // namespace velistra::storage
