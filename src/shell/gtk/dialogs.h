#pragma once
// The open and save dialogs for one file, shown on the main thread whichever
// thread asks; the asking thread waits for the answer.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include "shell/gtk/main_loop.h"
#include "shell/shell.h"

namespace velistra::shell::gtk {

struct FileDialogRequest {
  bool save = false;
  FileFilter filter;
  std::string default_name;  // save only
};

// Called on the main thread with each dialog once it shows (tests answer it).
using DialogObserver = std::function<void(GtkFileChooserNative* dialog)>;

// No path when cancelled or when the loop has ended. `parent` is looked up on
// the main thread.
std::optional<std::filesystem::path> run_file_dialog(MainLoop& loop, FileDialogRequest request,
                                                     const std::function<GtkWindow*()>& parent,
                                                     const DialogObserver& observer);

// Answers every dialog still open as cancelled (the loop is ending), so no
// thread is left waiting. Main thread.
void cancel_open_dialogs();

}  // namespace velistra::shell::gtk
