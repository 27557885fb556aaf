/*
 * Works out the program's per-user data folder from the platform's settings, returning the first
 * usable candidate or an error.
 */
#include "app/data_dir.h"

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>

#include "core/os/win32.h"
#endif

#include "storage/data_folder.h"

namespace velistra::app {

Result<std::filesystem::path> data_dir_from_environment() {
#ifdef _WIN32
  if (auto roaming = os::known_folder(FOLDERID_RoamingAppData)) return *roaming / L"velistra";
#else
  // Only absolute values count, as the base-directory rules ask.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // getenv gives null when unset, and the first-character test also turns away an empty value, so
  // both fall through to HOME.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "velistra";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config" / "velistra";
#endif
  return fail(std::string(storage::kNoDataDirText));
}

}  // namespace velistra::app
