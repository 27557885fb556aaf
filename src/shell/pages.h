#pragma once
// The program's own pages as every window shell serves them: the embedded UI
// files by path, their types and the policy they carry.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.h"

namespace velistra::shell {

// The policy every served page carries.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; object-src 'none'; base-uri 'none'";

struct Served {
  int status = 200;
  std::string mime;  // with "; charset=utf-8" for text
  std::span<const std::uint8_t> body;
};

// The path of an address's path part (without query and fragment),
// percent-decoded, "/" when empty; none when an escape is broken.
std::optional<std::string> decoded_path(std::string_view raw);

// What a request for `path` (decoded) answers: "/" and "/index.html" give the
// page, every embedded file its type, anything else 404; none gives 404.
Served serve_path(std::span<const EmbeddedFile> files, const std::optional<std::string>& path);

// A window shell's page script, a function expression, called with the
// surface both shells share (surface_core.js) ahead of `arguments`.
std::string surface_script(std::string_view script, std::string_view arguments = {});

// The type a file name's extension gives.
std::string mime_type(std::string_view path);

}  // namespace velistra::shell
