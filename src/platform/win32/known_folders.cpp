/*
 * Asks the shell for the path of one of the user's known folders and turns a failed or empty
 * answer into an error with the system's text.
 */
#include "platform/win32/known_folders.h"

#include "platform/win32/win32_common.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace velistra::platform::win32 {

Result<std::filesystem::path> known_folder(KnownFolder folder) {
  const KNOWNFOLDERID& id = folder == KnownFolder::RoamingAppData ? FOLDERID_RoamingAppData
                            : folder == KnownFolder::LocalAppData ? FOLDERID_LocalAppData
                                                                  : FOLDERID_Profile;
  wchar_t* text = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &text);
  // The text is the caller's to free, also when the call failed.
  std::filesystem::path path = SUCCEEDED(hr) && text ? std::filesystem::path(text) : std::filesystem::path();
  // The path holds its own copy by now, and CoTaskMemFree ignores a null pointer.
  CoTaskMemFree(text);
  if (path.empty()) return fail("既知フォルダを取得できません: " + win_error_text(DWORD(hr)));
  return path;
}

}  // namespace velistra::platform::win32
