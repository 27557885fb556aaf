#include "shell/gtk/webkit_loader.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

// The engine's functions the program and its tests call, each as: return
// type, name, parameters, arguments. A signature that differs from the
// header's is a conflicting declaration, and a function missing here is an
// undefined reference when the program links.
#define VELISTRA_WEBKIT_FUNCTIONS(F)                                                                                   \
  F(GType, webkit_web_view_get_type, (), ())                                                                           \
  F(GType, webkit_settings_get_type, (), ())                                                                           \
  F(GType, webkit_website_data_manager_get_type, (), ())                                                               \
  F(GType, webkit_navigation_policy_decision_get_type, (), ())                                                         \
  F(GType, webkit_response_policy_decision_get_type, (), ())                                                           \
  F(GType, jsc_context_get_type, (), ())                                                                               \
  F(WebKitApplicationInfo*, webkit_application_info_new, (), ())                                                       \
  F(void, webkit_application_info_set_name, (WebKitApplicationInfo * i, const gchar* n), (i, n))                       \
  F(void, webkit_application_info_unref, (WebKitApplicationInfo * i), (i))                                             \
  F(void, webkit_automation_session_set_application_info, (WebKitAutomationSession * s, WebKitApplicationInfo * i),    \
    (s, i))                                                                                                            \
  F(void, webkit_download_cancel, (WebKitDownload * d), (d))                                                           \
  F(WebKitURIRequest*, webkit_navigation_action_get_request, (WebKitNavigationAction * a), (a))                        \
  F(WebKitNavigationAction*, webkit_navigation_policy_decision_get_navigation_action,                                  \
    (WebKitNavigationPolicyDecision * d), (d))                                                                         \
  F(void, webkit_policy_decision_ignore, (WebKitPolicyDecision * d), (d))                                              \
  F(void, webkit_policy_decision_use, (WebKitPolicyDecision * d), (d))                                                 \
  F(gboolean, webkit_response_policy_decision_is_mime_type_supported, (WebKitResponsePolicyDecision * d), (d))         \
  F(WebKitScriptMessageReply*, webkit_script_message_reply_ref, (WebKitScriptMessageReply * r), (r))                   \
  F(void, webkit_script_message_reply_return_value, (WebKitScriptMessageReply * r, JSCValue * v), (r, v))              \
  F(void, webkit_script_message_reply_unref, (WebKitScriptMessageReply * r), (r))                                      \
  F(void, webkit_security_manager_register_uri_scheme_as_secure, (WebKitSecurityManager * m, const gchar* s), (m, s))  \
  F(const gchar*, webkit_uri_request_get_uri, (WebKitURIRequest * r), (r))                                             \
  F(void, webkit_script_dialog_close, (WebKitScriptDialog * d), (d))                                                   \
  F(void, webkit_script_dialog_confirm_set_confirmed, (WebKitScriptDialog * d, gboolean c), (d, c))                    \
  F(WebKitScriptDialogType, webkit_script_dialog_get_dialog_type, (WebKitScriptDialog * d), (d))                       \
  F(const gchar*, webkit_script_dialog_get_message, (WebKitScriptDialog * d), (d))                                     \
  F(WebKitScriptDialog*, webkit_script_dialog_ref, (WebKitScriptDialog * d), (d))                                      \
  F(void, webkit_script_dialog_unref, (WebKitScriptDialog * d), (d))                                                   \
  F(void, webkit_web_view_set_background_color, (WebKitWebView * v, const GdkRGBA* c), (v, c))                         \
  F(void, webkit_uri_scheme_request_finish_with_response, (WebKitURISchemeRequest * r, WebKitURISchemeResponse * s),   \
    (r, s))                                                                                                            \
  F(const gchar*, webkit_uri_scheme_request_get_uri, (WebKitURISchemeRequest * r), (r))                                \
  F(WebKitURISchemeResponse*, webkit_uri_scheme_response_new, (GInputStream * s, gint64 n), (s, n))                    \
  F(void, webkit_uri_scheme_response_set_content_type, (WebKitURISchemeResponse * r, const gchar* t), (r, t))          \
  F(void, webkit_uri_scheme_response_set_http_headers, (WebKitURISchemeResponse * r, SoupMessageHeaders * h), (r, h))  \
  F(void, webkit_uri_scheme_response_set_status, (WebKitURISchemeResponse * r, guint c, const gchar* p), (r, c, p))    \
  F(WebKitUserContentManager*, webkit_user_content_manager_new, (), ())                                                \
  F(void, webkit_user_content_manager_add_script, (WebKitUserContentManager * m, WebKitUserScript * s), (m, s))        \
  F(gboolean, webkit_user_content_manager_register_script_message_handler_with_reply,                                  \
    (WebKitUserContentManager * m, const char* n, const char* w), (m, n, w))                                           \
  F(void, webkit_user_content_manager_unregister_script_message_handler,                                               \
    (WebKitUserContentManager * m, const gchar* n), (m, n))                                                            \
  F(WebKitUserScript*, webkit_user_script_new,                                                                         \
    (const gchar* s, WebKitUserContentInjectedFrames f, WebKitUserScriptInjectionTime t, const gchar* const* a,        \
     const gchar* const* b),                                                                                           \
    (s, f, t, a, b))                                                                                                   \
  F(void, webkit_user_script_unref, (WebKitUserScript * s), (s))                                                       \
  F(WebKitSecurityManager*, webkit_web_context_get_security_manager, (WebKitWebContext * c), (c))                      \
  F(WebKitWebContext*, webkit_web_context_new_with_website_data_manager, (WebKitWebsiteDataManager * m), (m))          \
  F(void, webkit_web_context_register_uri_scheme,                                                                      \
    (WebKitWebContext * c, const gchar* s, WebKitURISchemeRequestCallback f, gpointer d, GDestroyNotify n),            \
    (c, s, f, d, n))                                                                                                   \
  F(void, webkit_web_context_set_automation_allowed, (WebKitWebContext * c, gboolean a), (c, a))                       \
  F(void, webkit_web_context_set_cache_model, (WebKitWebContext * c, WebKitCacheModel m), (c, m))                      \
  F(void, webkit_web_context_set_sandbox_enabled, (WebKitWebContext * c, gboolean e), (c, e))                          \
  F(void, webkit_web_view_call_async_javascript_function,                                                              \
    (WebKitWebView * v, const char* b, gssize n, GVariant* a, const char* w, const char* u, GCancellable* c,           \
     GAsyncReadyCallback f, gpointer d),                                                                               \
    (v, b, n, a, w, u, c, f, d))                                                                                       \
  F(JSCValue*, webkit_web_view_call_async_javascript_function_finish,                                                  \
    (WebKitWebView * v, GAsyncResult * r, GError * *e), (v, r, e))                                                     \
  F(void, webkit_web_view_evaluate_javascript,                                                                         \
    (WebKitWebView * v, const char* s, gssize n, const char* w, const char* u, GCancellable* c, GAsyncReadyCallback f, \
     gpointer d),                                                                                                      \
    (v, s, n, w, u, c, f, d))                                                                                          \
  F(const gchar*, webkit_web_view_get_uri, (WebKitWebView * v), (v))                                                   \
  F(void, webkit_web_view_load_uri, (WebKitWebView * v, const gchar* u), (v, u))                                       \
  F(void, webkit_web_view_reload, (WebKitWebView * v), (v))                                                            \
  F(JSCContext*, jsc_value_get_context, (JSCValue * v), (v))                                                           \
  F(gboolean, jsc_value_is_string, (JSCValue * v), (v))                                                                \
  F(gboolean, jsc_value_is_undefined, (JSCValue * v), (v))                                                             \
  F(JSCValue*, jsc_value_new_string, (JSCContext * c, const char* s), (c, s))                                          \
  F(char*, jsc_value_to_json, (JSCValue * v, guint i), (v, i))                                                         \
  F(char*, jsc_value_to_string, (JSCValue * v), (v))                                                                   \
  F(SoupMessageHeaders*, soup_message_headers_new, (SoupMessageHeadersType t), (t))                                    \
  F(void, soup_message_headers_replace, (SoupMessageHeaders * h, const char* n, const char* v), (h, n, v))

namespace velistra::shell::gtk {

namespace {

struct Functions {
#define VELISTRA_POINTER(ret, name, params, args) decltype(&::name) name = nullptr;
  VELISTRA_WEBKIT_FUNCTIONS(VELISTRA_POINTER)
#undef VELISTRA_POINTER
};

std::mutex load_mutex;
std::atomic<bool> loaded{false};
Functions resolved;  // written once, before `loaded` is set

[[noreturn]] void not_loaded(const char* name) {
  std::fprintf(stderr, "velistra: %s called before %s was loaded\n", name, kWebKitLibrary);
  std::abort();
}

}  // namespace

Status load_webkit(const char* library) {
  std::lock_guard lock(load_mutex);
  if (loaded) return {};
  // Global, as it was when the program linked it: what the engine loads in
  // turn may look for its symbols.
  void* handle = ::dlopen(library, RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) return fail(fmt::format("cannot load {}: {}", library, ::dlerror()));
  Functions found;
  // A lookup through the handle also finds what the library's own
  // dependencies (its script engine, its HTTP library) define.
#define VELISTRA_RESOLVE(ret, name, params, args)                                                     \
  ::dlerror();                                                                                        \
  found.name = reinterpret_cast<decltype(found.name)>(::dlsym(handle, #name));                        \
  if (!found.name) {                                                                                  \
    const char* why = ::dlerror();                                                                    \
    std::string message = fmt::format("{} has no {}: {}", library, #name, why ? why : "null symbol"); \
    ::dlclose(handle);                                                                                \
    return fail(std::move(message));                                                                  \
  }
  VELISTRA_WEBKIT_FUNCTIONS(VELISTRA_RESOLVE)
#undef VELISTRA_RESOLVE
  resolved = found;
  loaded = true;
  return {};
}

bool webkit_loaded() { return loaded; }

}  // namespace velistra::shell::gtk

// The engine's functions as the shell calls them, each forwarding to what
// was resolved.
extern "C" {
#define VELISTRA_FORWARD(ret, name, params, args)                                   \
  ret name params {                                                                 \
    if (!velistra::shell::gtk::loaded.load(std::memory_order_acquire)) [[unlikely]] \
      velistra::shell::gtk::not_loaded(#name);                                      \
    return velistra::shell::gtk::resolved.name args;                                \
  }
VELISTRA_WEBKIT_FUNCTIONS(VELISTRA_FORWARD)
#undef VELISTRA_FORWARD
}
