#pragma once
// The web engine is opened at run time, when the first window shell opens,
// so that runs without windows never pay for loading it. Its headers still
// give the shell its types and macros; every engine function the shell calls
// is defined by the loader as a forward to the function it resolved.
#include "core/error.h"

namespace velistra::shell::gtk {

inline constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

// Opens `library` and resolves every function the shell calls from it and
// the libraries it brings. Once that has succeeded the engine stays loaded
// and later calls succeed at once; a failure names the library and what is
// missing and leaves nothing loaded.
Status load_webkit(const char* library = kWebKitLibrary);
bool webkit_loaded();

}  // namespace velistra::shell::gtk
