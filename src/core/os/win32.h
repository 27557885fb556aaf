#pragma once
// Windows helpers the *_win32.cpp files share: UTF-16 text and the
// owner-only security descriptor. Only Windows sources include this.
#include <windows.h>

#include <shtypes.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velistra::os {

// Closes a kernel handle when it goes.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes now, for its answer.
  bool close() {
    const bool ok = ::CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// Invalid UTF-8 becomes U+FFFD; unpaired surrogates the same way back.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A known folder of the current user (FOLDERID_...), nothing when the system
// names none.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id);

// The security of something made for the current user alone: one entry that
// grants `rights` to the user, nothing inherited from above. With `inherit`
// (folders) what is made inside later gets the same entry.
class OwnerOnly {
 public:
  explicit OwnerOnly(DWORD rights, bool inherit = false);
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  // Null when the descriptor could not be made: the caller then refuses.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }
  PACL dacl() { return ok_ ? reinterpret_cast<PACL>(acl_.data()) : nullptr; }
  PSID user() { return ok_ ? reinterpret_cast<PSID>(sid_.data()) : nullptr; }

 private:
  bool ok_ = false;
  std::vector<unsigned char> sid_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// The current user's SID, empty when the token cannot be read.
std::vector<unsigned char> current_user_sid();

}  // namespace velistra::os
