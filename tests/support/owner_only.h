#pragma once
// Whether a file or folder grants access to the current user alone: no
// group or others mode bits; on Windows no DACL entry for anyone else.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/os/path.h"

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

#include "core/os/win32.h"
#else
#include <sys/stat.h>
#endif

namespace velistra::test_support {

namespace fs = std::filesystem;

#ifdef _WIN32
// No entry of the file's DACL grants anything to anyone but the current user
// (Wine shows SYSTEM beside the user for every file), and the user has it all.
inline void expect_owner_only(const fs::path& p) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetNamedSecurityInfoW(p.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &sd),
            ERROR_SUCCESS);
  ASSERT_NE(dacl, nullptr);
  auto user = os::current_user_sid();
  ASSERT_FALSE(user.empty());
  unsigned char system[SECURITY_MAX_SID_SIZE];
  DWORD system_size = sizeof system;
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size));
  bool user_has_all = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if (::EqualSid(sid, reinterpret_cast<PSID>(user.data()))) {
      user_has_all = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
      continue;
    }
    EXPECT_TRUE(::EqualSid(sid, reinterpret_cast<PSID>(system))) << os::path_to_utf8(p) << ": entry " << i;
  }
  EXPECT_TRUE(user_has_all) << os::path_to_utf8(p);
  ::LocalFree(sd);
}
#else
inline void expect_owner_only(const fs::path& p) {
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << p;
}
#endif

}  // namespace velistra::test_support
