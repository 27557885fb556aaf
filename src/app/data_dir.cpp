#include "app/data_dir.h"

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>
#endif

#include "storage/data_folder.h"

namespace velistra::app {

Result<std::filesystem::path> data_dir_from_environment() {
#ifdef _WIN32
  PWSTR roaming = nullptr;
  std::optional<std::filesystem::path> found;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) && roaming && *roaming)
    found = std::filesystem::path(roaming) / L"velistra";
  ::CoTaskMemFree(roaming);
  if (found) return *found;
#else
  // Only absolute values count, as the base-directory rules ask.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "velistra";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config" / "velistra";
#endif
  return fail(std::string(storage::kNoDataDirText));
}

}  // namespace velistra::app
