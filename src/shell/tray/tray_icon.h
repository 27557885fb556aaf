#pragma once
// The Windows program's presence on the desktop: an icon in the
// notification area with the MCP address as its tooltip and a menu that
// opens the main window or the data folder, or ends the program. It lives on a thread of its
// own, with a hidden window and a message loop, so that neither the shell's
// loop nor a busy run keeps it from answering.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"

namespace velistra::shell::tray {

struct Balloon {
  std::string title;  // UTF-8, at most 63 UTF-16 units are shown
  std::string text;   // UTF-8, at most 255
};

struct TrayOptions {
  std::string tooltip;                // UTF-8, at most 127 UTF-16 units are shown
  std::filesystem::path data_folder;  // what "データフォルダーを開く" opens
  // "velistra を開く": opens the main window again, or raises it. Runs on the
  // icon's thread while the menu's choice still gives the program the right
  // to take the foreground. No item without it.
  std::function<void()> open_window;
  // Asked to end the program: "終了", or the end of the user's session. Runs
  // on the icon's thread; must not wait for the icon to go.
  enum class Quit { Menu, SessionEnd };
  std::function<void(Quit why)> quit;
  std::optional<Balloon> balloon;  // shown once, as soon as the icon is in place
};

// The icon group resource the icon is drawn from, and the window class of the
// hidden window that hears the icon and the session's end.
inline constexpr int kIconResource = 1;
inline constexpr wchar_t kWindowClass[] = L"velistra.tray";
// The message the notification area sends that window about the icon
// (WM_APP + 1), with the mouse message in the low word of its lParam.
inline constexpr unsigned kIconMessage = 0x8000 + 1;

class TrayIcon {
 public:
  // Starts the icon's thread and gives the icon once its window exists. An
  // icon the notification area refuses now is added when the area comes
  // (again): a shell that starts after us, or one that restarts.
  static Result<std::unique_ptr<TrayIcon>> open(TrayOptions options);
  // Removes the icon and joins its thread.
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // From any thread.
  void set_tooltip(std::string text);
  // The program has stopped what it ran: a session end waiting for that may
  // let the system go on.
  void program_ended();

  struct Impl;

 private:
  explicit TrayIcon(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velistra::shell::tray
