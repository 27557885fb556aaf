/*
 * Prepares the data folder before the instance lock is taken, or returns nothing, after a
 * diagnostic line, when no folder is known.
 */
#include "app/instance_lock.h"

#include <fmt/format.h>

#include "core/diag.h"
#include "storage/atomic_write.h"

namespace velistra::app {

std::optional<std::filesystem::path> lock_folder(const storage::DataFolder& data) {
  const auto& dir = data.root();
  if (!dir) {
    diag(fmt::format("[instance] {}: 多重起動の確認をせずに続行します", dir.error().message));
    return std::nullopt;
  }
  (void)storage::create_dirs(*dir);
  storage::narrow_data_dir(*dir);
  return *dir;
}

}  // namespace velistra::app
