#pragma once
// Who may speak to the page bridge: the session secret and its cookie, the
// one-use addresses that open each window, the page copy's id a bridge call
// names, and the checks of a connection's owner and a request's head.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/os/peer.h"
#include "shell/browser/browser_shell.h"
#include "shell/browser/loopback_http.h"

namespace velistra::shell::browser {

inline constexpr std::string_view kBridgePrefix = "/__velistra/";
inline constexpr std::string_view kMessagePath = "/__velistra/message";
inline constexpr std::string_view kEventsPath = "/__velistra/events";

// `bytes` random bytes as hex.
std::string random_hex(std::size_t bytes);

// The target's path, without its query.
std::string_view path_of(std::string_view target);
// "/__velistra/launch/<label>": the browser keeps an app window's place and
// size by its address, so each window has one of its own.
bool is_launch(std::string_view path);

// "<label> <page>": a window's label and the copy of the page that speaks for it.
struct PageId {
  std::string label;
  std::string page;
};
std::optional<PageId> page_id(const HttpRequest& req);

// The security policy of every page this origin shows.
std::string page_policy();

class Session {
 public:
  explicit Session(PeerLookup lookup) : lookup_(std::move(lookup)) {}

  // Once the bridge listens: the names that carry its port.
  void bind(std::uint16_t port);
  const std::string& origin() const { return origin_; }

  // Whether the connection's other end is this user's.
  bool peer_allowed(std::uint32_t address, std::uint16_t peer_port) const;
  // Whether a request head may go on to be served.
  bool admitted(const HttpRequest& head) const;

  // A new address for every opening of the window; the one before it dies unused.
  std::string launch_url(const std::string& label);
  // The window whose live launch address `target` is.
  std::optional<std::string> launch_label(std::string_view target) const;
  void forget_launch(std::string_view label);
  // The launch's answer: a page that loads `page` by a navigation of this
  // origin, which carries the strict cookie it sets (a redirect from a page
  // the browser was started on may not).
  HttpAnswer launch_answer(const std::string& page) const;

 private:
  PeerLookup lookup_;  // null: the system's socket table
  os::PeerUser me_ = os::current_user();
  std::string secret_ = random_hex(32);
  std::uint16_t port_ = 0;
  std::string origin_;       // "http://127.0.0.1:<port>"
  std::string host_field_;   // "127.0.0.1:<port>"
  std::string cookie_name_;  // kCookiePrefix and the port
  std::map<std::string, std::string, std::less<>> launch_codes_;  // label -> its live code
};

}  // namespace velistra::shell::browser
