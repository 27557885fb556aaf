/*
 * Admission rests on three secrets or facts: who owns the connecting socket, a one-use launch code
 * and a session cookie. bind must come first, since the origin, the expected Host and the cookie's
 * name are all made from the port. launch_url then gives a window its code, launch_label finds the
 * window by it, and launch_answer hands the browser the cookie. From then on admitted wants that
 * cookie on every request but a launch, and more still on bridge calls.
 */
#include "shell/browser/session.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/os/random.h"
#include "shell/pages.h"

namespace velistra::shell::browser {

namespace {

// Cookies are not kept apart by port: the session cookie is named after
// this bridge's port, so that another program's (or an older start's) on
// another loopback port neither replaces it nor is taken for it.
constexpr std::string_view kCookiePrefix = "velistra_session_";
// The page is never shown inside another origin's frame.
constexpr std::string_view kFrameAncestors = "; frame-ancestors 'none'";
constexpr std::string_view kPageHeader = "X-Velistra-Page";
constexpr std::string_view kLaunchPath = "/__velistra/launch";

// Compares in a time that does not depend on where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  // Only the length can end the comparison early.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered without leaving the loop, so a mismatch in the first byte takes as
  // long as one in the last.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Every value of the cookie `name` in the request's Cookie fields.
bool has_cookie(const HttpRequest& req, std::string_view name, std::string_view secret) {
  for (std::string_view rest : req.values("Cookie")) {
    // A wrong value does not end the search: the same name may come twice, and one match is
    // enough.
    while (!rest.empty()) {
      const auto semi = rest.find(';');
      const std::string_view pair = trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == name && same_secret(pair.substr(eq + 1), secret))
        return true;
    }
  }
  return false;
}

// The first match wins and comes back undecoded, as a view into the target. The key must be
// followed by an equals sign: for "?codex=1&code=ab" the key "code" skips the first pair and gives
// "ab".
std::optional<std::string_view> query_value(std::string_view target, std::string_view key) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=')
      return pair.substr(key.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

// Two lower-case digits per byte, leading zero kept, so 32 bytes always give 64 characters.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  os::random_bytes(raw.data(), raw.size());
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) out += fmt::format("{:02x}", b);
  return out;
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// The slash after the path is required, so "/__velistra/launcher" is no launch. Launch paths also
// begin with the bridge prefix, so this test has to come before the one for bridge calls.
bool is_launch(std::string_view path) {
  return path.starts_with(kLaunchPath) && path.size() > kLaunchPath.size() && path[kLaunchPath.size()] == '/';
}

// Splits at the first space and takes only a label of 1 to 64 characters from a-z and underscore,
// and a page of 16 to 64 lower-case hex digits. A second space falls into the page part and fails
// there.
std::optional<PageId> page_id(const HttpRequest& req) {
  auto value = req.single(kPageHeader);
  if (!value) return std::nullopt;
  const auto space = value->find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  PageId id{std::string(value->substr(0, space)), std::string(value->substr(space + 1))};
  const auto label_char = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  const auto hex_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (id.label.empty() || id.label.size() > 64 || !std::ranges::all_of(id.label, label_char)) return std::nullopt;
  if (id.page.size() < 16 || id.page.size() > 64 || !std::ranges::all_of(id.page, hex_char)) return std::nullopt;
  return id;
}

// Sent as a response header because browsers ignore frame-ancestors in a page's meta element.
std::string page_policy() { return std::string(kContentSecurityPolicy) + std::string(kFrameAncestors); }

void Session::bind(std::uint16_t port) {
  port_ = port;
  host_field_ = fmt::format("127.0.0.1:{}", port);
  origin_ = "http://" + host_field_;
  cookie_name_ = fmt::format("{}{}", kCookiePrefix, port);
}

bool Session::peer_allowed(std::uint32_t address, std::uint16_t peer_port) const {
  const auto owner = lookup_ ? lookup_(address, peer_port, port_) : os::loopback_peer_uid(address, peer_port, port_);
#ifdef _WIN32
  // A peer outside the system's view (a Linux browser talking to a program
  // under Wine) has no owner to compare.
  return !owner || me_.empty() || *owner == me_;
#else
  // Here an owner that cannot be found is refused, unlike above.
  return owner && *owner == me_;
#endif
}

bool Session::admitted(const HttpRequest& head) const {
  const auto host_value = head.single("Host");
  // The Host must be the numeric address with the port, so a name that merely resolves to loopback
  // is turned away, as is "localhost".
  if (!host_value || *host_value != host_field_) return false;
  const std::string_view path = path_of(head.target);
  // A browser just started has no cookie yet, so a launch passes without one; its code is checked
  // by launch_label.
  if (is_launch(path)) return head.method == HttpMethod::get;
  if (!has_cookie(head, cookie_name_, secret_)) return false;
  if (!path.starts_with(kBridgePrefix)) return head.method == HttpMethod::get || head.method == HttpMethod::head;
  // A bridge call: only from a page of this origin, with the field no simple
  // cross-site request can carry.
  const auto origin_value = head.single("Origin");
  return head.method == HttpMethod::post && origin_value && *origin_value == origin_ && page_id(head).has_value();
}

std::string Session::launch_url(const std::string& label) {
  std::string code = random_hex(32);
  // Overwrites the window's earlier code, so at most one address per label is live.
  launch_codes_[label] = code;
  return fmt::format("{}{}/{}?code={}", origin_, kLaunchPath, label, code);
}

// The code alone picks the window; the label in the path is not read. Looking a code up does not
// spend it: it stays live until forget_launch or a newer launch_url for that label.
std::optional<std::string> Session::launch_label(std::string_view target) const {
  const auto code = query_value(target, "code");
  auto it = launch_codes_.end();
  if (code) {
    for (auto i = launch_codes_.begin(); i != launch_codes_.end(); ++i)
      if (same_secret(i->second, *code)) it = i;
  }
  if (it == launch_codes_.end()) return std::nullopt;
  return it->first;
}

void Session::forget_launch(std::string_view label) {
  if (auto it = launch_codes_.find(label); it != launch_codes_.end()) launch_codes_.erase(it);
}

HttpAnswer Session::launch_answer(const std::string& page) const {
  HttpAnswer res = answer(200, "text/html; charset=utf-8",
                          "<!doctype html><meta http-equiv=\"refresh\" content=\"0;url=" + page + "\">");
  // HttpOnly keeps the secret from the page's scripts, and with no expiry given the cookie lasts
  // only for the browser's session.
  res.set("Set-Cookie", fmt::format("{}={}; HttpOnly; SameSite=Strict; Path=/", cookie_name_, secret_));
  res.set("Content-Security-Policy", page_policy());
  return res;
}

}  // namespace velistra::shell::browser
