/*
 * Holds the redirect rules: once is_redirect accepts a status, follow_redirect either ends the
 * fetch with an error or rewrites the caller's url and body for the next hop.
 */
#include "script/executor/http_client.h"

namespace velistra::script {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<HttpError> follow_redirect(int hop, const HttpOptions& options, long status, const std::string& target,
                                         std::string& url, std::optional<std::string>& body) {
  // Hops count from 0: a limit of 10 allows ten redirects, so eleven requests.
  if (hop >= options.max_redirects) return HttpError{HttpError::Request, "too many redirects"};
  const std::string scheme = lower_ascii(target.substr(0, target.find(':')));
  if (scheme != "http" && scheme != "https")
    return HttpError{HttpError::Request, "redirect to an unsupported scheme: " + target};
  // A 307 or 308 keeps the body, so the POST is repeated.
  if (status == 303 || ((status == 301 || status == 302) && body)) body.reset();
  url = target;
  return std::nullopt;
}

}  // namespace velistra::script
