/*
 * Shows a native file dialog and turns its response into a path or nothing. A call on the main
 * thread runs the dialog's own nested loop. A call from another thread posts the work, then blocks
 * on a future that the response handler or cancel_open_dialogs fulfils. The list of open dialogs
 * is touched on the main thread alone, so it has no lock.
 */
#include "shell/gtk/dialogs.h"

#include <future>
#include <memory>
#include <vector>

namespace velistra::shell::gtk {

namespace {

using Answer = std::optional<std::filesystem::path>;

GtkFileChooserNative* make_dialog(const FileDialogRequest& request, GtkWindow* parent) {
  // No title of its own: the system's dialog names what it does.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      nullptr, parent, request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Modal only when there is a parent window to block.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  if (!request.filter.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter.name.c_str());
    // One pattern per extension, all in the same filter: png and jpg give `*.png` and `*.jpg`.
    for (const auto& ext : request.filter.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  if (request.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.default_name.empty()) gtk_file_chooser_set_current_name(chooser, request.default_name.c_str());
  }
  return dialog;
}

// Any response but accept counts as cancelled, and so does a choice that has no local file name.
Answer chosen(GtkFileChooserNative* dialog, int response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  if (!name) return std::nullopt;
  std::filesystem::path path(name);
  g_free(name);
  return path;
}

// Shared by the asking thread, the response handler and the open list. A promise throws when set
// twice, so `answered` lets the first answer through and ignores the rest.
struct Pending {
  std::promise<Answer> promise;
  GtkFileChooserNative* dialog = nullptr;
  gulong response_handler = 0;
  bool answered = false;

  void answer(Answer a) {
    if (answered) return;
    answered = true;
    promise.set_value(std::move(a));
  }
};

// The dialogs shown for other threads and not yet answered (main thread only).
std::vector<std::shared_ptr<Pending>>& open_dialogs() {
  static std::vector<std::shared_ptr<Pending>> open;
  return open;
}

void forget(const std::shared_ptr<Pending>& p) { std::erase(open_dialogs(), p); }

}  // namespace

void cancel_open_dialogs() {
  // The list is emptied before the loop, so the entries are worked through from a local copy that
  // also keeps them alive.
  auto open = std::move(open_dialogs());
  open_dialogs().clear();
  for (auto& p : open) {
    p->answer(std::nullopt);
    if (!p->dialog) continue;
    // Disconnecting frees the handler's hold on the request; the last
    // reference to the dialog is this one.
    g_signal_handler_disconnect(p->dialog, p->response_handler);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(p->dialog));
    g_object_unref(p->dialog);
    p->dialog = nullptr;
  }
}

Answer run_file_dialog(MainLoop& loop, FileDialogRequest request, const std::function<GtkWindow*()>& parent,
                       const DialogObserver& observer) {
  if (loop.is_main_thread()) {
    // The main thread cannot wait for itself: run the dialog's own loop.
    GtkFileChooserNative* dialog = make_dialog(request, parent ? parent() : nullptr);
    DialogObserver* seen = observer ? new DialogObserver(observer) : nullptr;
    if (seen) {
      // The dialog owns the observer copy and deletes it when it is finalized itself.
      g_object_set_data_full(G_OBJECT(dialog), "observer", seen,
                             [](gpointer p) { delete static_cast<DialogObserver*>(p); });
      // The run call below blocks, so the observer is called from an idle source inside the nested
      // loop. The source holds its own reference to the dialog and runs once.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer d) -> gboolean {
            auto* o = static_cast<DialogObserver*>(g_object_get_data(G_OBJECT(d), "observer"));
            if (o) (*o)(GTK_FILE_CHOOSER_NATIVE(d));
            return G_SOURCE_REMOVE;
          },
          g_object_ref(dialog), g_object_unref);
    }
    Answer answer = chosen(dialog, gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)));
    g_object_unref(dialog);
    return answer;
  }
  auto pending = std::make_shared<Pending>();
  auto future = pending->promise.get_future();
  const bool posted = loop.post([&loop, pending, request, parent, observer] {
    loop.check_main("file dialog");
    pending->dialog = make_dialog(request, parent ? parent() : nullptr);
    // The handler holds the request until it is disconnected: after an
    // answer, or when the program ends with the dialog still open.
    pending->response_handler = g_signal_connect_data(
        pending->dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
          // A copy, not a reference: disconnecting deletes the shared pointer behind `data`, and
          // `p` is still used after that.
          const std::shared_ptr<Pending> p = *static_cast<std::shared_ptr<Pending>*>(data);
          p->answer(chosen(GTK_FILE_CHOOSER_NATIVE(d), response));
          forget(p);
          g_signal_handler_disconnect(d, p->response_handler);
          p->dialog = nullptr;
          g_object_unref(d);
        }),
        new std::shared_ptr<Pending>(pending),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Pending>*>(data); }, GConnectFlags(0));
    // Listed before it shows, so that cancel_open_dialogs can find it from then on.
    open_dialogs().push_back(pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
    if (observer) observer(pending->dialog);
  });
  // The loop no longer takes work, so no dialog will come and waiting would not end.
  if (!posted) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace velistra::shell::gtk
