#include "shell/gtk/web_context.h"

#include <cstdlib>
#include <string>

#include <libsoup/soup.h>

#include "shell/gtk/scheme.h"
#include "storage/atomic_write.h"

namespace velistra::shell::gtk {

namespace {

void serve_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* pages = static_cast<const std::span<const EmbeddedFile>*>(user_data);
  const Served served = serve(*pages, webkit_uri_scheme_request_get_uri(request));
  // The bytes live as long as the program: the stream borrows them.
  GInputStream* stream = g_memory_input_stream_new_from_data(served.body.data(), gssize(served.body.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(served.body.size()));
  webkit_uri_scheme_response_set_status(response, guint(served.status), served.status == 200 ? "OK" : "Not Found");
  const std::string bare = served.mime.substr(0, served.mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, bare.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served.mime.c_str());
  soup_message_headers_replace(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void refuse_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

}  // namespace

std::filesystem::path default_web_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
  }
  return base / "velistra" / "webdata";
}

WebContext::WebContext(std::span<const EmbeddedFile> pages, const std::filesystem::path& data_folder) : pages_(pages) {
  // The page's storage is the user's as the data folder is: owner-only
  // before the engine writes, and narrowed where an older version left it
  // open. What the engine adds later lies behind the closed folder.
  (void)storage::create_dirs(data_folder);
  storage::narrow_data_dir(data_folder);
  const std::string data = data_folder.string();
  const std::string cache = (data_folder / "cache").string();
  // The engine's variadic constructors are g_object_new under another name;
  // calling it directly keeps every engine call one the loader forwards.
  data_ = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                   data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  context_ = webkit_web_context_new_with_website_data_manager(data_);
  // Pages run in a confined process: the program's own files come over the
  // scheme, so the process needs no access to the file system.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, std::string(kScheme).c_str(), serve_request, &pages_, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  g_signal_connect(context_, "download-started", G_CALLBACK(refuse_download), nullptr);
}

WebContext::~WebContext() {
  if (context_) g_object_unref(context_);
  if (data_) g_object_unref(data_);
}

WebKitSettings* WebContext::new_settings() const {
  return WEBKIT_SETTINGS(
      g_object_new(WEBKIT_TYPE_SETTINGS, "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE,
                   "enable-developer-extras", FALSE, "allow-file-access-from-file-urls", FALSE,
                   "allow-universal-access-from-file-urls", FALSE, "enable-back-forward-navigation-gestures", FALSE,
                   "enable-write-console-messages-to-stdout", std::getenv("VELISTRA_PAGE_CONSOLE") ? TRUE : FALSE,
                   // The composited path repaints only on a new frame of the page: what
                   // another window uncovered stayed blank until the page changed. The
                   // program's pages need no GPU.
                   "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr));
}

}  // namespace velistra::shell::gtk
