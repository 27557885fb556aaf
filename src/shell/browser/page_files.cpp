// What the browser loads from the bridge and what the page keeps there: the
// UI's files, its index with the surface script ahead of its own scripts,
// the surface script itself, and the page's preferences with the port,
// kept from one start to the next.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/diag.h"
#include "core/os/file.h"
#include "shell/pages.h"
#include "shell/browser/page_window.h"
#include "shell/browser/shell_impl.h"
#include "velistra_browser_surface.h"

namespace velistra::shell::browser {

namespace {

constexpr std::string_view kSurfacePath = "/velistra-surface.js";
constexpr std::string_view kSurfaceTag = "<script src=\"/velistra-surface.js\"></script>";
// The page's preferences are a few short texts; a page that stores more is
// told so rather than kept without bound.
constexpr std::size_t kMaxKeptStorage = 256 * 1024;

// The surface script, called with the page's kept storage (null when none
// is kept), this start's id, by which a page tells whether its origin has
// taken that storage already in this start, each window's size, and whether
// the program serves the update facility's operations.
std::string surface_source(const Json& kept, std::string_view start, const Json& sizes, bool updates) {
  const auto& f = velistra_browser_surface::files().front();
  return surface_script(
      {reinterpret_cast<const char*>(f.data.data()), f.data.size()},
      compact(kept) + ", " + compact(Json(start)) + ", " + compact(sizes) + ", " + (updates ? "true" : "false"));
}

// The page with the surface's script ahead of every script of its own.
std::string with_surface(std::string_view html) {
  std::string out(html);
  std::size_t at = 0;
  for (std::size_t i = 0; i + 6 <= out.size(); ++i) {
    if (out[i] != '<') continue;
    std::string tag = out.substr(i, 6);
    std::ranges::transform(tag, tag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (tag == "<head>") {
      at = i + 6;
      break;
    }
  }
  out.insert(at, kSurfaceTag);
  return out;
}

}  // namespace

void BrowserShell::Impl::serve_page(const std::shared_ptr<Connection>& c, const HttpRequest& req) {
  const auto path = decoded_path(req.target);
  HttpAnswer res;
  if (path && *path == kSurfacePath) {
    // The browser keeps an app window's size of its own, and a window handed
    // to a browser already running takes none from its command line: the
    // page holds its window to the size asked for.
    Json sizes = Json::object();
    {
      std::lock_guard lock(mutex);
      for (const auto& [label, w] : windows) {
        const WindowConfig& config = w->config();
        Json size{{"width", config.width}, {"height", config.height}, {"resizable", config.resizable}};
        if (config.min_width) size["min_width"] = *config.min_width;
        if (config.min_height) size["min_height"] = *config.min_height;
        sizes[label] = std::move(size);
      }
    }
    res = answer(200, "text/javascript; charset=utf-8",
                 surface_source(kept_storage, start_id, sizes, options.program_operations.contains("updater:check")));
  } else {
    const Served served = serve_path(options.pages, path);
    std::string body(reinterpret_cast<const char*>(served.body.data()), served.body.size());
    if (served.status == 200 && (*path == "/" || *path == "/index.html")) body = with_surface(body);
    res = answer(static_cast<unsigned>(served.status), served.mime, std::move(body));
  }
  res.set("Content-Security-Policy", page_policy());
  res.head_only = req.method == HttpMethod::head;
  c->send(std::move(res));
}

void BrowserShell::Impl::read_page_state() {
  if (!options.page_state) return;
  auto text = os::read_file(*options.page_state, 1 << 20);  // a few preferences
  if (!text) return;  // the first start, or nothing kept
  const Json state = Json::parse(*text, nullptr, false);
  if (!state.is_object()) return diag("[shell] the page's kept preferences cannot be read; starting without them");
  if (auto p = state.find("port"); p != state.end() && p->is_number_unsigned()) {
    const auto wanted = p->get<std::uint64_t>();
    if (wanted > 0 && wanted <= 65535) kept_port = static_cast<std::uint16_t>(wanted);
  }
  if (auto k = state.find("storage"); k != state.end() && k->is_object()) kept_storage = *k;
}

Status BrowserShell::Impl::write_page_state() {
  if (!options.page_state) return {};
  Json state{{"port", port}};
  if (kept_storage.is_object()) state["storage"] = kept_storage;
  const auto& to = *options.page_state;
  auto part = to;
  part += ".part";
  if (auto s = os::write_file(part, state.dump(2), os::Access::owner_only, true); !s) return s;
  return os::replace_file(part, to, os::ReplaceAccess::take_new);
}

Status BrowserShell::Impl::keep_storage(const nlohmann::json& entries) {
  if (!entries.is_object()) return fail("entries must be an object of texts");
  Json kept = Json::object();
  for (const auto& [key, value] : entries.items()) {
    if (!value.is_string()) return fail("entries must be an object of texts");
    kept[key] = value;
  }
  if (compact(kept).size() > kMaxKeptStorage)
    return fail(fmt::format("the page's preferences are larger than {} KiB and are not kept", kMaxKeptStorage / 1024));
  if (kept == kept_storage) return {};
  kept_storage = std::move(kept);
  return write_page_state();
}

}  // namespace velistra::shell::browser
