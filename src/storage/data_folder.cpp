/*
 * Works out each store's path from the root once, at construction, and carries a failed root into
 * the stores unchanged.
 */
#include "storage/data_folder.h"

namespace velistra::storage {

namespace {
Result<std::filesystem::path> in(const Result<std::filesystem::path>& root, const char* name) {
  if (!root) return root;
  return *root / name;
}
}  // namespace

// Members are built in declaration order: root_ first, because the paths are made from it, and
// changes_ before the stores that are given its address.
DataFolder::DataFolder(Result<std::filesystem::path> root)
    : root_(std::move(root)),
      macros_(in(root_, "macros"), &changes_),
      scripts_(in(root_, "scripts"), &changes_),
      settings_(in(root_, "settings.json")),
      schedules_(in(root_, "schedules.json"), &changes_),
      log_(in(root_, "execution_log.json")),
      images_(in(root_, "images"), &changes_) {}

std::optional<std::filesystem::path> DataFolder::mcp_token_path() const {
  if (!root_) return std::nullopt;
  return *root_ / "mcp-token.txt";
}

}  // namespace velistra::storage
