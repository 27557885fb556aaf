#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/os/path.h"
#include "core/os/win32.h"
#include "script/executor/path_policy.h"

namespace velistra::script {
namespace fs = std::filesystem;

namespace {

// Where an open handle really is, with every link and junction resolved.
std::optional<fs::path> final_path(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  if (buf.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + buf.substr(8));
  if (buf.starts_with(L"\\\\?\\")) return fs::path(buf.substr(4));
  return fs::path(buf);
}

// The path with every link resolved: the longest part that exists and can
// be opened (following its links) is asked where it is; the rest is added as
// written. What cannot be resolved so (a device such as NUL, a link that
// leads nowhere) is opened later without following it and refused there.
std::optional<fs::path> resolve_links(const fs::path& absolute) {
  fs::path existing = absolute;
  std::vector<fs::path> rest;
  for (;;) {
    if (::GetFileAttributesW(existing.c_str()) != INVALID_FILE_ATTRIBUTES) {
      os::Handle h(::CreateFileW(existing.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      // A device (NUL, CON, COM1) is no place on a disk, whatever name it answers.
      if (h.valid() && ::GetFileType(h.get()) == FILE_TYPE_DISK) {
        if (auto real = final_path(h.get()); real && real->is_absolute()) {
          for (auto it = rest.rbegin(); it != rest.rend(); ++it) *real /= *it;
          return real;
        }
      }
    }
    if (!existing.has_relative_path()) return std::nullopt;
    rest.push_back(existing.filename());
    existing = existing.parent_path();
  }
}

bool same_name(const fs::path& a, const fs::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
         CSTR_EQUAL;
}

// Names on Windows compare without regard to case.
bool inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || !same_name(*p, *r)) return false;
  }
  return true;
}

// Opens the last component itself (a link there is not followed) and checks
// what was opened: a plain file on a disk, in the allowed folder once every
// link on the way is resolved, so a folder swapped for a junction after the
// check is caught.
HANDLE open_checked(const AllowedPath& path, DWORD access, DWORD share, DWORD disposition, bool& created) {
  if (path.relative.empty()) return INVALID_HANDLE_VALUE;
  const fs::path full = path.full();
  HANDLE h = ::CreateFileW(full.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  created = disposition == OPEN_ALWAYS && ::GetLastError() != ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info{};
  const auto real = final_path(h);
  const bool ok = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
                  !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) && real &&
                  inside(*real, path.root);
  if (!ok) {
    if (created) {
      FILE_DISPOSITION_INFO drop{TRUE};
      (void)::SetFileInformationByHandle(h, FileDispositionInfo, &drop, sizeof drop);
    }
    ::CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

}  // namespace

PathPolicy default_path_policy() {
  PathPolicy policy;
  std::error_code ec;
  policy.working_dir = fs::current_path(ec);
  for (const auto& id : {FOLDERID_Profile, FOLDERID_RoamingAppData, FOLDERID_LocalAppData}) {
    if (auto folder = os::known_folder(id)) policy.allowed_roots.push_back(std::move(*folder));
  }
  return policy;
}

std::expected<AllowedPath, PathRefusal> resolve_allowed_path(std::string_view path, const PathPolicy& policy) {
  if (os::holds_nul(path)) return std::unexpected(PathRefusal::nul);
  if (has_dotdot_component(path)) return std::unexpected(PathRefusal::outside);
  const fs::path given = os::path_from_utf8(path);
  const bool absolute = given.is_absolute();
  if (!absolute && policy.working_dir.empty()) return std::unexpected(PathRefusal::outside);
  const fs::path full = absolute ? given : policy.working_dir / given;
  const auto resolved = resolve_links(full.lexically_normal());
  if (!resolved) return std::unexpected(PathRefusal::outside);
  for (const fs::path& root : policy.denied_roots) {
    const auto real_root = root.is_absolute() ? resolve_links(root.lexically_normal()) : std::nullopt;
    if (real_root && inside(*resolved, *real_root)) return std::unexpected(PathRefusal::own_data);
  }
  for (const fs::path& root : policy.allowed_roots) {
    if (root.empty() || !root.is_absolute()) continue;
    const auto real_root = resolve_links(root.lexically_normal());
    if (!real_root || !inside(*resolved, *real_root)) continue;
    // The names below the root, as they are spelt on the disk.
    fs::path relative;
    auto p = std::next(resolved->begin(), std::distance(real_root->begin(), real_root->end()));
    for (; p != resolved->end(); ++p)
      if (!p->empty()) relative /= *p;
    return AllowedPath{*real_root, std::move(relative)};
  }
  return std::unexpected(PathRefusal::outside);
}

ReadOutcome read_allowed_file(const AllowedPath& path, const std::atomic<bool>& stop, std::size_t limit,
                              std::string& data) {
  bool created = false;
  os::Handle h(
      open_checked(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, created));
  if (!h.valid()) return ReadOutcome::failed;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h.get(), &size)) return ReadOutcome::failed;
  if (static_cast<std::uint64_t>(size.QuadPart) > limit) return ReadOutcome::too_large;
  data.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  while (true) {
    if (stop) return ReadOutcome::stopped;
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return ReadOutcome::failed;
    if (n == 0) return ReadOutcome::ok;
    // A file that grows while it is read is held to the same limit.
    if (data.size() + n > limit) return ReadOutcome::too_large;
    data.append(buf, n);
  }
}

bool write_allowed_file(const AllowedPath& path, std::string_view data) {
  bool created = false;
  os::Handle h(open_checked(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_ALWAYS, created));
  if (!h.valid() || !::SetEndOfFile(h.get())) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h.get(), data.data() + done, part, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace velistra::script
