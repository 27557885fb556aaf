/*
 * Puts new text in place in two halves, a temporary file beside the target and a rename over it,
 * which a caller can run back to back or interleave across two files. atomic_write_json chains the
 * halves and stops at the first failure. The read helpers build on one another, with the UTF-8
 * check on top of the plain byte read. Nothing here takes a lock, and the temporary name depends
 * on the target alone, so writers of the same target must be serialised by their caller.
 */
#include "storage/atomic_write.h"

#include <cerrno>

#include "core/os/file.h"

namespace velistra::storage {

namespace {

// Fills the first "{}" only; a pattern without one comes back unchanged and the value is dropped.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto pos = out.find("{}");
  if (pos != std::string::npos) out.replace(pos, 2, value);
  return out;
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target) {
  std::filesystem::path tmp = target;
  // Both branches end up appending: "notes" gives "notes.tmp". ItemStore::reconcile finds
  // leftovers by the ending ".json.tmp", so the two must change together.
  if (tmp.extension() == ".json") {
    tmp.replace_extension(".json.tmp");
  } else {
    tmp += ".tmp";
  }
  return tmp;
}

Result<std::filesystem::path> write_temp_json(const std::filesystem::path& target, std::string_view text,
                                              const AtomicWriteTexts& texts) {
  auto tmp = temp_path_for(target);
  if (auto ok = os::write_file(tmp, text, os::Access::owner_only, true); !ok)
    return fail(texts.write_failed, ok.error());
  return tmp;
}

Status commit_temp_json(const std::filesystem::path& tmp, const std::filesystem::path& target,
                        const AtomicWriteTexts& texts) {
  if (auto replaced = os::replace_file(tmp, target); !replaced) {
    if (texts.remove_temp_on_rename_failure) {
      (void)os::remove_file(tmp);
      return fail(fill(texts.rename_failed, replaced.error().message));
    }
    return fail(texts.rename_failed, replaced.error());
  }
  // Make the rename itself durable; a failure here changes nothing for the caller.
  os::sync_dir(target.parent_path());
  return {};
}

Status atomic_write_json(const std::filesystem::path& target, std::string_view text, const AtomicWriteTexts& texts) {
  auto tmp = write_temp_json(target, text, texts);
  if (!tmp) return std::unexpected(tmp.error());
  return commit_temp_json(*tmp, target, texts);
}

Result<FileState> file_state(const std::filesystem::path& path) {
  auto there = os::exists(path);
  if (!there) return std::unexpected(there.error());
  return *there ? FileState::present : FileState::missing;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return os::read_file(path, max_bytes);
}

Result<std::string> read_file_utf8(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto bytes = read_file_bytes(path, max_bytes);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail(std::string(kNotUtf8Text));
  return bytes;
}

Status create_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  // Ends the climb: an empty path or a root that is not there has no parent left to create.
  if (!dir.has_relative_path() || dir.parent_path() == dir) return fail(os_error_text(ENOENT));
  // Parents come first: for "/a/b/c" with only "/a" there, "/a/b" is made and then "/a/b/c".
  if (auto parent = create_dirs(dir.parent_path()); !parent) return parent;
  // Owner-only: the data folder holds recorded keystrokes and scripts.
  return os::make_private_dir(dir);
}

void narrow_data_dir(const std::filesystem::path& dir) {
  os::restrict_to_owner(dir);
  os::walk_dir(dir, 1, [](const os::WalkEntry& entry) {
    // What a link points to may lie outside the data folder.
    if (!entry.is_link) os::restrict_to_owner(entry.path);
  });
}

Status keep_damaged_aside(const std::filesystem::path& path, const std::function<bool(std::string_view text)>& intact,
                          std::uint64_t max_bytes) {
  auto state = file_state(path);
  if (!state || *state == FileState::missing) return {};
  std::filesystem::path bad = path;
  bad += ".bad";
  auto bytes = read_file_bytes(path, max_bytes);
  if (!bytes) {
    // What was refused unread (a FIFO, a link to a device, a huge file) is
    // moved aside as it is: the replace then loses nothing.
    const std::string& why = bytes.error().message;
    // The two refusals are recognised by their exact text, so these comparisons depend on the
    // wording that os::read_file answers with.
    if (why == os::kNotRegularFileText || why == os::file_too_large_text(max_bytes)) {
      return os::replace_file(path, bad, os::ReplaceAccess::take_new);
    }
    // Success here does not mean the file could be read; ExecutionLog::append finds that out
    // itself before it calls.
    return {};
  }
  // The order matters: `intact` is only handed text that is valid UTF-8.
  if (is_valid_utf8(*bytes) && intact(*bytes)) return {};
  return os::write_file(bad, *bytes, os::Access::owner_only, true);
}

}  // namespace velistra::storage
