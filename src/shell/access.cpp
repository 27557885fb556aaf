/*
 * Decides whether a page's call for a shell operation may pass, and words the answer when it does
 * not. The granted names and window labels are constant arrays, and operation_allowed needs a
 * match in both as well as a page of the program's own. Whatever is not listed is refused, so a
 * new operation or window stays shut out until its name is added here.
 */
#include "shell/access.h"

#include <algorithm>
#include <array>
#include <string>

namespace velistra::shell {

namespace {

// What the program's capability takes: the core defaults of nine families,
// the window family's defaults plus five controls, shell open, the whole
// updater and only the restart of the process family.
constexpr std::array<std::string_view, 102> kGranted = {
    // application information
    "app:version",
    "app:name",
    "app:shell-version",
    "app:identifier",
    "app:bundle-type",
    "app:register-listener",
    "app:remove-listener",
    "app:supports-multiple-windows",
    // events
    "event:listen",
    "event:unlisten",
    "event:emit",
    "event:emit-to",
    // images
    "image:new",
    "image:from-bytes",
    "image:from-path",
    "image:rgba",
    "image:size",
    // menus
    "menu:append",
    "menu:create-default",
    "menu:get",
    "menu:insert",
    "menu:is-checked",
    "menu:is-enabled",
    "menu:items",
    "menu:new",
    "menu:popup",
    "menu:prepend",
    "menu:remove",
    "menu:remove-at",
    "menu:set-accelerator",
    "menu:set-as-app-menu",
    "menu:set-as-help-menu",
    "menu:set-as-window-menu",
    "menu:set-as-windows-menu",
    "menu:set-checked",
    "menu:set-enabled",
    "menu:set-icon",
    "menu:set-text",
    "menu:text",
    // paths
    "path:basename",
    "path:dirname",
    "path:extname",
    "path:is-absolute",
    "path:join",
    "path:normalize",
    "path:resolve",
    "path:resolve-directory",
    // resources
    "resources:close",
    // tray
    "tray:get-by-id",
    "tray:new",
    "tray:remove-by-id",
    "tray:set-icon",
    "tray:set-icon-as-template",
    "tray:set-icon-with-template-flag",
    "tray:set-menu",
    "tray:set-show-menu-on-left-click",
    "tray:set-temp-folder",
    "tray:set-title",
    "tray:set-tooltip",
    "tray:set-visible",
    // web views
    "webview:list",
    "webview:toggle-devtools",
    "webview:position",
    "webview:size",
    // window: 27 read-only queries, the drag region's double click, five controls
    "window:activity-name",
    "window:available-monitors",
    "window:close",
    "window:current-monitor",
    "window:cursor-position",
    "window:list",
    "window:inner-position",
    "window:inner-size",
    "window:internal-toggle-maximize",
    "window:is-always-on-top",
    "window:is-closable",
    "window:is-decorated",
    "window:is-enabled",
    "window:is-focused",
    "window:is-fullscreen",
    "window:is-maximizable",
    "window:is-maximized",
    "window:is-minimizable",
    "window:is-minimized",
    "window:is-resizable",
    "window:is-visible",
    "window:minimize",
    "window:monitor-from-point",
    "window:outer-position",
    "window:outer-size",
    "window:primary-monitor",
    "window:scale-factor",
    "window:scene-identifier",
    "window:start-dragging",
    "window:theme",
    "window:title",
    "window:toggle-maximize",
    // shell, updater, process
    "shell:open",
    "updater:check",
    "updater:download",
    "updater:download-and-install",
    "updater:install",
    "process:restart",
};

// Labels identify windows to the program and are compared exactly: "Main" would not match.
constexpr std::array<std::string_view, 2> kLabels = {"main", "mini_player"};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run. The array's
// declared size must equal the number of names: a larger one would leave empty entries at its end,
// which a search for an empty name would find.
std::span<const std::string_view> granted_operations() { return kGranted; }

bool is_granted_label(std::string_view label) { return std::ranges::find(kLabels, label) != kLabels.end(); }

// All three conditions must hold. "window:close" from "mini_player" on an own page passes; the
// same call from another label or a foreign page does not. Names are compared whole, so a family
// such as "window" grants nothing by itself, and an unlisted "window:hide" is refused even for
// "main".
bool operation_allowed(std::string_view operation, std::string_view label, bool own_page) {
  return own_page && is_granted_label(label) && std::ranges::find(kGranted, operation) != kGranted.end();
}

// Puts the name in front as it came: "window:hide" gives "window:hide not allowed".
std::string not_allowed_text(std::string_view operation) { return std::string(operation) + " not allowed"; }

// For an operation that is granted but that the host does not offer. BrowserHost::start_dragging
// answers with it by default, so a platform without window dragging reports "window:start-dragging
// is not available".
std::string not_available_text(std::string_view operation) { return std::string(operation) + " is not available"; }

}  // namespace velistra::shell
