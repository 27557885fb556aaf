#pragma once
// The program's own pages: velistra://localhost/ serves the embedded UI files.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/embedded.h"
#include "shell/pages.h"

namespace velistra::shell::gtk {

inline constexpr std::string_view kScheme = "velistra";
inline constexpr std::string_view kOrigin = "velistra://localhost";

// True for a page of the program's own origin: `origin` is kOrigin, or in a
// development build the UI's development server ("http://localhost:1420").
bool is_own_page(std::string_view uri, std::string_view origin = kOrigin);
// The address of an application path ("index.html", "/") on `origin`, or the
// text as it stands when it is a full address already.
std::string page_address(std::string_view path, std::string_view origin = kOrigin);

// What a request for `uri` answers: "/" and "/index.html" give the page, every
// embedded file its type, anything else (another host, another path) 404.
Served serve(std::span<const EmbeddedFile> files, std::string_view uri);

}  // namespace velistra::shell::gtk
