/*
 * Builds page addresses, recognizes those under a given origin, and serves embedded files for the
 * program's own ones.
 */
#include "shell/gtk/scheme.h"

namespace velistra::shell::gtk {

bool is_own_page(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  const std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string page_address(std::string_view path, std::string_view origin) {
  if (path.find("://") != std::string_view::npos || path.starts_with("data:") || path.starts_with("about:"))
    return std::string(path);
  std::string out(origin);
  if (!path.starts_with('/')) out += '/';
  out += path;
  return out;
}

Served serve(std::span<const EmbeddedFile> files, std::string_view uri) {
  if (!is_own_page(uri)) return serve_path(files, std::nullopt);
  return serve_path(files, decoded_path(uri.substr(kOrigin.size())));
}

}  // namespace velistra::shell::gtk
