#pragma once
// The one web context both windows share: the program's scheme, one
// persistent data folder (so local storage is common and kept), and no
// downloads.
#include <filesystem>
#include <span>

#include <webkit2/webkit2.h>

#include "core/embedded.h"

namespace velistra::shell::gtk {

// $XDG_DATA_HOME/velistra/webdata (~/.local/share when unset).
std::filesystem::path default_web_data_folder();

class WebContext {
 public:
  WebContext(std::span<const EmbeddedFile> pages, const std::filesystem::path& data_folder);
  ~WebContext();
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  WebKitWebContext* get() const { return context_; }
  // Settings for a new view of the program's pages.
  WebKitSettings* new_settings() const;

 private:
  std::span<const EmbeddedFile> pages_;
  WebKitWebsiteDataManager* data_ = nullptr;
  WebKitWebContext* context_ = nullptr;
};

}  // namespace velistra::shell::gtk
