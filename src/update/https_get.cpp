/*
 * Fetches a body over https with libcurl and checks that a URL uses that scheme. The transfer runs
 * on the calling thread: on_body collects the chunks in a Transfer on https_get's stack, enforces
 * the size cap and reports progress. Afterwards https_get turns the Transfer's flags and the curl
 * code into one result.
 */
#include "update/https_get.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/ending.h"
#include "update/curl_perform.h"

namespace velistra::update {

namespace {

void curl_once() {
  static std::once_flag once;
  // Concurrent first callers wait here until the initialisation is complete, so no handle is
  // created before it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

struct Transfer {
  CURL* curl = nullptr;
  const ProgressSink* progress = nullptr;
  std::string body;
  bool started = false;
  std::uint64_t max_bytes = 0;
  bool too_large = false;

  // Reports Started at most once. The first chunk triggers it, or https_get does so after an empty
  // body.
  void start() {
    if (started || !*progress) return;
    started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    DownloadEvent e{DownloadEvent::Started, std::nullopt, 0};
    // libcurl gives -1 for an unknown length, which leaves content_length empty.
    if (length >= 0) e.content_length = static_cast<std::uint64_t>(length);
    (*progress)(e);
  }
};

// Returning a count other than the one received makes libcurl end the transfer, which is how the
// cap and a failing sink stop it.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * n;
  // An exception must not travel through libcurl's C frames.
  try {
    t.start();
    curl_off_t announced = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // The announced length refuses a large body at its first chunk. The running sum covers a
    // missing length: with a cap of 100 and 90 held, a chunk of 20 is refused before it is
    // appended.
    if (t.body.size() + bytes > t.max_bytes || (announced > 0 && static_cast<std::uint64_t>(announced) > t.max_bytes)) {
      t.too_large = true;
      return 0;
    }
    t.body.append(data, bytes);
    if (*t.progress) (*t.progress)(DownloadEvent{DownloadEvent::Progress, std::nullopt, bytes});
  } catch (...) {
    return 0;  // ends the transfer with a write error
  }
  return bytes;
}

// libcurl opens its sockets inheritable; no child of ours may hold one.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* target) {
  return ::socket(target->family, target->socktype | SOCK_CLOEXEC, target->protocol);
}

}  // namespace

Status require_https(std::string_view url, std::string_view what) {
  curl_once();
  std::unique_ptr<CURLU, CurlDeleter> u(curl_url());
  const std::string text(url);
  char* scheme = nullptr;
  // The flag lets URLs with schemes unknown to libcurl parse, so they get the https message below
  // instead of "not a valid URL".
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
    return fail(fmt::format("the {} is not a valid URL: {}", what, url));
  const bool https = std::string_view(scheme) == "https";
  // Freed only after the comparison, which reads this buffer.
  curl_free(scheme);
  if (!https) return fail(fmt::format("the {} must be an https URL: {}", what, url));
  return {};
}

Result<std::string> https_get(const std::string& url, std::string_view failure_prefix, const FetchOptions& options,
                              const ProgressSink& progress) {
  curl_once();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail(fmt::format("{}: the HTTP client could not start", failure_prefix));
  CURL* c = handle.get();
  Transfer t{c, &progress, {}, false, options.max_bytes, false};
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Turns a status of 400 or above into a curl error, so an error page is not returned as the
  // body.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals, which act on the whole process and do not suit several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "velistra");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  // Works together with the time below: the transfer fails when it stays under 1 byte a second for
  // stall_timeout.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);

  const CURLcode rc = perform_until(c, [] { return program_ending(); });
  // Tested before rc, because the cap shows up there only as a write error.
  if (t.too_large)
    return fail(fmt::format("{}: the response is larger than {} bytes", failure_prefix, options.max_bytes));
  if (rc == CURLE_ABORTED_BY_CALLBACK) return fail(fmt::format("{}: the program is ending", failure_prefix));
  // The buffer stays empty when libcurl has no detail to give; the code's general text then stands
  // in.
  if (rc != CURLE_OK) return fail(fmt::format("{}: {}", failure_prefix, errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  if (progress) {
    t.start();  // an empty body has no chunk to start with
    progress(DownloadEvent{DownloadEvent::Finished, std::nullopt, 0});
  }
  // A member is not moved implicitly on return, so without the move the whole body would be
  // copied.
  return std::move(t.body);
}

}  // namespace velistra::update
