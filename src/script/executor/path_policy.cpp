/*
 * Finds ".." components in the path text, splitting at both separators on every platform, and
 * answers the yes-or-no check by whether resolve_allowed_path yields a path.
 */
#include "script/executor/path_policy.h"

namespace velistra::script {

bool has_dotdot_component(std::string_view path) {
  std::size_t start = 0;
  // "a..b" passes, "a\.." does not.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

bool is_path_allowed(std::string_view path, const PathPolicy& policy) {
  return resolve_allowed_path(path, policy).has_value();
}

bool is_path_allowed(std::string_view path) { return is_path_allowed(path, default_path_policy()); }

}  // namespace velistra::script
