/*
 * Answers page requests from files held in memory and assembles the script a page runs. A raw
 * address goes through decoded_path, whose result serve_path compares with the embedded paths,
 * using mime_type for the type of a match. surface_script stands apart from that path and only
 * joins source text.
 */
#include "shell/pages.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "velistra_surface_core.h"

namespace velistra::shell {

namespace {

constexpr std::string_view kNotFound = "not found";

struct Type {
  std::string_view extension;
  std::string_view mime;
};
// Extensions must be lower case here, since mime_type lowers only the name it looks up.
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

}  // namespace

std::optional<std::string> decoded_path(std::string_view raw) {
  // Cut before decoding, so an escaped %3F stays in the path as a question mark: "/a%3Fb?x=1"
  // gives "/a?b".
  raw = raw.substr(0, raw.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      // Both digits must be present: "%4" fails, while "%41" passes and gives 4 * 16 + 1 = 65,
      // "A".
      if (i + 2 >= raw.size()) return std::nullopt;
      const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      path += char(hi * 16 + lo);
      i += 2;
    } else {
      path += raw[i];
    }
  }
  if (path.empty()) path.push_back('/');
  return path;
}

std::string mime_type(std::string_view path) {
  const auto dot = path.rfind('.');
  // A dot in a directory name is no extension: "/v1.2/data" gets the fallback type.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    std::string ext(path.substr(dot));
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& t : kTypes)
      if (t.extension == ext) return std::string(t.mime);
  }
  return "application/octet-stream";
}

Served serve_path(std::span<const EmbeddedFile> files, const std::optional<std::string>& path) {
  if (path) {
    const std::string_view wanted = *path == "/" ? std::string_view("/index.html") : std::string_view(*path);
    for (const auto& f : files) {
      // Only an exact match of the whole path is served, and the body views the embedded bytes
      // without copying them.
      if (f.path == wanted) return {200, mime_type(f.path), f.data};
    }
  }
  return {
      404, "text/plain; charset=utf-8", {reinterpret_cast<const std::uint8_t*>(kNotFound.data()), kNotFound.size()}};
}

std::string surface_script(std::string_view script, std::string_view arguments) {
  const auto& core = velistra_surface_core::files().front().data;
  // Script f, core c and arguments 1 give "(f)((c), 1);". The arguments are pasted as source, so
  // they must already be valid JavaScript.
  std::string source = "(";
  source += script;
  source += ")((";
  source.append(reinterpret_cast<const char*>(core.data()), core.size());
  source += ")";
  if (!arguments.empty()) {
    source += ", ";
    source += arguments;
  }
  source += ");";
  return source;
}

}  // namespace velistra::shell
