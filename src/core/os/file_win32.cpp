#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "core/os/file.h"
#include "core/os/win32.h"

namespace velistra::os {

namespace {

std::unexpected<Error> last_failure() { return fail(last_os_error_text()); }

bool is_missing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// ReplaceFileW is no single step (Wine's moves the target away before the
// new file takes its name): a reader of ours waits for a replace to end, so
// it sees the old file or the new one, never neither. Held for the whole
// read, shared among readers.
std::shared_mutex& replace_gate() {
  static std::shared_mutex gate;
  return gate;
}

}  // namespace

Status write_file(const std::filesystem::path& path, std::string_view bytes, Access access, bool sync) {
  OwnerOnly owner(FILE_ALL_ACCESS);
  SECURITY_ATTRIBUTES* security = nullptr;
  if (access == Access::owner_only) {
    security = owner.attributes();
    if (!security) return last_failure();
  }
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, security, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_failure();
  DWORD err = 0;
  std::size_t done = 0;
  while (err == 0 && done < bytes.size()) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, part, &written, nullptr))
      err = ::GetLastError();
    else
      done += written;
  }
  if (err == 0 && sync && !::FlushFileBuffers(file.get())) err = ::GetLastError();
  if (!file.close() && err == 0) err = ::GetLastError();
  if (err != 0) {
    (void)::DeleteFileW(path.c_str());
    return fail(win32_error_text(err));
  }
  return {};
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to, ReplaceAccess access) {
  std::unique_lock gate(replace_gate());
  // ReplaceFileW swaps even while a reader holds the target (opened with
  // FILE_SHARE_DELETE), but gives the result the target's access; it needs
  // the target to exist. A move takes the new file's access and fails while
  // the target is open. A folder in the target's place is never replaced
  // (Wine would).
  const DWORD attributes = ::GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(win32_error_text(ERROR_ACCESS_DENIED));
    if (access == ReplaceAccess::take_new &&
        ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return {};
    const DWORD err = ::GetLastError();
    if (!is_missing(err) || ::GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES)
      return fail(win32_error_text(err));
  }
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return last_failure();
  return {};
}

void sync_dir(const std::filesystem::path&) {}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::shared_lock gate(replace_gate());
  // A reader never stands in the way of a save that replaces the file.
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_failure();
  // A pipe or a device would block the read or never end.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return fail(std::string(kNotRegularFileText));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return last_failure();
  if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return fail(file_too_large_text(max_bytes));
  std::string out;
  out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) return last_failure();
    if (got == 0) break;
    if (out.size() + got > max_bytes) return fail(file_too_large_text(max_bytes));
    out.append(buf, got);
  }
  return out;
}

Result<bool> exists(const std::filesystem::path& path) {
  std::shared_lock gate(replace_gate());
  if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  if (is_missing(::GetLastError())) return false;
  return last_failure();
}

Result<std::uint64_t> file_size(const std::filesystem::path& path) {
  std::shared_lock gate(replace_gate());
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return last_failure();
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Status make_private_dir(const std::filesystem::path& dir) {
  OwnerOnly owner(FILE_ALL_ACCESS, true);
  if (!owner.attributes()) return last_failure();
  if (::CreateDirectoryW(dir.c_str(), owner.attributes())) return {};
  const DWORD err = ::GetLastError();
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (err == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  return fail(win32_error_text(err));
}

Status remove_file(const std::filesystem::path& path) {
  if (!::DeleteFileW(path.c_str())) return last_failure();
  return {};
}

void restrict_to_owner(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
  // What is narrow already is left as it is (Wine would widen it again).
  if (auto only = is_owner_only(path); !only || *only) return;
  const bool dir = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  OwnerOnly owner(FILE_ALL_ACCESS, dir);
  if (!owner.dacl()) return;
  std::wstring name = path.wstring();
  (void)::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                owner.dacl(), nullptr);
}

Result<bool> is_owner_only(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD err = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                            &dacl, nullptr, &sd);
  if (err != ERROR_SUCCESS) return fail(win32_error_text(err));
  const auto user = current_user_sid();
  unsigned char system[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system;
  bool only =
      dacl != nullptr && !user.empty() && ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size);
  for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) {
      only = false;
      break;
    }
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID sid = reinterpret_cast<PSID>(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    only = ::EqualSid(sid, const_cast<unsigned char*>(user.data())) || ::EqualSid(sid, system);
  }
  ::LocalFree(sd);
  return only;
}

namespace {

void walk(const std::filesystem::path& dir, int depth, int max_depth,
          const std::function<void(const WalkEntry&)>& visit) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = (dir / L"*").wstring();
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    // A junction or a symlink is a reparse point: seen, never entered.
    WalkEntry entry{dir / found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                    (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
    visit(entry);
    if (entry.is_dir && !entry.is_link && depth < max_depth) walk(entry.path, depth + 1, max_depth, visit);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

}  // namespace

void walk_dir(const std::filesystem::path& dir, int max_depth, const std::function<void(const WalkEntry&)>& visit) {
  walk(dir, 0, max_depth, visit);
}

}  // namespace velistra::os
