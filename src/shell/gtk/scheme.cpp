#include "shell/gtk/scheme.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velistra::shell::gtk {

namespace {

constexpr std::string_view kNotFound = "not found";

struct Type {
  std::string_view extension;
  std::string_view mime;
};
constexpr std::array<Type, 17> kTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The path of a velistra://localhost address without query and fragment,
// percent-decoded; none for any other address.
std::optional<std::string> local_path(std::string_view uri) {
  if (!is_own_page(uri)) return std::nullopt;
  std::string_view rest = uri.substr(kOrigin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      if (i + 2 >= rest.size()) return std::nullopt;
      const int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      path += char(hi * 16 + lo);
      i += 2;
    } else {
      path += rest[i];
    }
  }
  if (path.empty()) path.push_back('/');
  return path;
}

}  // namespace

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

std::string mime_type(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string ext(path.substr(dot));
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& t : kTypes)
      if (t.extension == ext) return std::string(t.mime);
  }
  return "application/octet-stream";
}

Served serve(std::span<const EmbeddedFile> files, std::string_view uri) {
  auto path = local_path(uri);
  if (path && *path == "/") *path = "/index.html";
  if (path) {
    for (const auto& f : files) {
      if (f.path == *path) return {200, mime_type(f.path), f.data};
    }
  }
  return {
      404, "text/plain; charset=utf-8", {reinterpret_cast<const std::uint8_t*>(kNotFound.data()), kNotFound.size()}};
}

}  // namespace velistra::shell::gtk
