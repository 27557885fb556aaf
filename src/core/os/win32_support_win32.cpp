/*
 * Converts text and paths between UTF-8 and UTF-16, looks up known folders, and builds security
 * attributes for the current user alone. Those are built in order: the user's SID, an access list
 * holding it, then a descriptor pointing at that list.
 */
#include "core/os/win32.h"

#include <aclapi.h>
#include <shlobj.h>

#include "core/os/path.h"
#include "core/utf8.h"

namespace velistra::os {

std::wstring widen(std::string_view utf8) {
  // wchar_t is 16 bits on Windows, so units are copied one to one and surrogate pairs stay intact.
  const std::vector<std::uint16_t> units = utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
  return utf16_to_utf8(std::vector<std::uint16_t>(utf16.begin(), utf16.end()));
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(widen(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return narrow(path.native()); }

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &found)) && found && *found) out = std::filesystem::path(found);
  // The text is the caller's to free, also when the call failed.
  ::CoTaskMemFree(found);
  return out;
}

std::vector<unsigned char> current_user_sid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // The first call is expected to fail and only reports the size needed; a size left at 0 ends in
  // an empty result.
  DWORD size = 0;
  (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  std::vector<unsigned char> sid;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
    // This points into `info`, so the SID is copied out before that buffer goes.
    const PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    const DWORD length = ::GetLengthSid(user);
    sid.resize(length);
    if (!::CopySid(length, sid.data(), user)) sid.clear();
  }
  ::CloseHandle(token);
  return sid;
}

OwnerOnly::OwnerOnly(DWORD rights, bool inherit) : sid_(current_user_sid()) {
  if (sid_.empty()) return;
  const PSID sid = reinterpret_cast<PSID>(sid_.data());
  // ACCESS_ALLOWED_ACE already counts the SID's first DWORD, so that is taken off: a 28-byte SID
  // needs 8 + 12 - 4 + 28 = 44 bytes.
  acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid));
  const PACL acl = reinterpret_cast<PACL>(acl_.data());
  const DWORD flags = inherit ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
  if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, flags, rights, sid))
    return;
  // The descriptor keeps a pointer to `acl_`'s storage, not a copy, so the list must not be
  // resized after this.
  if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return;
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  // Set last: an early return above leaves it false, and the accessors then give null.
  ok_ = true;
}

}  // namespace velistra::os
