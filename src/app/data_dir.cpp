#include "app/data_dir.h"

#include <cstdlib>
#include <string>

#include "storage/data_folder.h"

namespace velistra::app {

Result<std::filesystem::path> data_dir_from_environment() {
  // Only absolute values count, as the base-directory rules ask.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / "velistra";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config" / "velistra";
  return fail(std::string(storage::kNoDataDirText));
}

}  // namespace velistra::app
