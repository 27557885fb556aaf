/*
 * Shows message boxes and a one-line text prompt, and closes them when the program ends. Each box
 * runs on the thread that asked for it, except that show_message starts a thread of its own and
 * returns at once. An OpenBox enters the thread in open_ for as long as the box lives; shut_down
 * bars new boxes, sends WM_CLOSE to the dialogs of the threads entered there, then joins the
 * threads of show_message. m_ guards the flag, open_ and shown_, and is not held while a box is
 * up.
 */
#include "platform/win32/dialogs.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/win32/win32_common.h"

namespace velistra::platform::win32 {

// Registers the calling thread while it shows a box; false once the
// program is shutting down (the box is then not shown at all).
class OpenBox {
 public:
  explicit OpenBox(Win32Dialogs& d) : d_(d), id_(GetCurrentThreadId()) {
    std::lock_guard lock(d_.m_);
    // Tested under the lock that shut_down sets it under, so once it is set open_ can only shrink.
    if (d_.shut_down_) return;
    // A count, not a flag: a box runs a message loop, from which the same thread may open another.
    ++d_.open_[id_];
    registered_ = true;
  }
  ~OpenBox() {
    if (!registered_) return;
    std::lock_guard lock(d_.m_);
    // The entry must go at zero, as shut_down takes an empty map to mean that no box is left.
    if (--d_.open_[id_] == 0) d_.open_.erase(id_);
  }
  bool registered() const { return registered_; }

 private:
  Win32Dialogs& d_;
  unsigned long id_;
  bool registered_ = false;
};

namespace {

constexpr UINT kBoxStyle = MB_OK | MB_ICONINFORMATION;
constexpr auto kShutdownPoll = std::chrono::milliseconds(20);
constexpr int kShutdownPolls = 500;  // 10 s for the boxes to go

// ---- the prompt's dialog template ----

enum : WORD { kIdMessage = 100, kIdEntry = 101 };
constexpr WORD kButtonClass = 0x0080, kEditClass = 0x0081, kStaticClass = 0x0082;

// Dialog units of the prompt's layout.
constexpr short kMargin = 7, kWidth = 260, kTextTop = 7, kTextHeight = 16, kRowHeight = 14, kButtonWidth = 54;

// Collects a dialog template in the order Windows reads it. The pointer from get leads into the
// vector, so it holds only until the next write or the end of the writer.
class TemplateWriter {
 public:
  void word(WORD w) { data_.push_back(w); }
  void dword(DWORD d) {
    word(LOWORD(d));
    word(HIWORD(d));
  }
  void text(const wchar_t* s) {
    for (; *s; ++s) word(WORD(*s));
    word(0);
  }
  void align() {
    // Each item must start on a DWORD boundary: after 27 words one zero word is added, after 28
    // none.
    if (data_.size() % 2) word(0);
  }
  void item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls, const wchar_t* title) {
    align();
    dword(style | WS_CHILD | WS_VISIBLE);
    dword(0);
    for (short v : {x, y, cx, cy}) word(WORD(v));
    word(id);
    // 0xFFFF says that a predefined class number follows instead of a class name.
    word(0xFFFF);
    word(cls);
    text(title);
    word(0);  // no creation data
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(data_.data()); }

 private:
  std::vector<WORD> data_;  // WORD-aligned by type; DWORD alignment by align()
};

TemplateWriter prompt_template() {
  TemplateWriter t;
  // The entry starts at 7 + 16 + 4 = 27 and the buttons at 27 + 14 + 7 = 48, which makes the
  // dialog 48 + 14 + 7 = 69 units high.
  const short entry_top = kTextTop + kTextHeight + 4, buttons_top = entry_top + kRowHeight + 7;
  t.dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  t.dword(0);
  // Has to match the number of item calls below.
  t.word(4);  // items
  for (short v : {short(0), short(0), kWidth, short(buttons_top + kRowHeight + kMargin)}) t.word(WORD(v));
  t.word(0);    // no menu
  t.word(0);    // the standard class
  t.text(L"");  // the caption is set when the dialog starts
  // The point size and the font name are read here because the style has DS_SETFONT.
  t.word(9);
  t.text(L"MS Shell Dlg");
  t.item(SS_LEFT | SS_NOPREFIX, kMargin, kTextTop, kWidth - 2 * kMargin, kTextHeight, kIdMessage, kStaticClass, L"");
  t.item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kMargin, entry_top, kWidth - 2 * kMargin, kRowHeight, kIdEntry,
         kEditClass, L"");
  // OK spans 141 to 195 and Cancel starts at 199, 4 units further on.
  t.item(BS_DEFPUSHBUTTON | WS_TABSTOP, kWidth - 2 * (kMargin + kButtonWidth) + 3, buttons_top, kButtonWidth,
         kRowHeight, IDOK, kButtonClass, L"OK");
  t.item(BS_PUSHBUTTON | WS_TABSTOP, kWidth - kMargin - kButtonWidth, buttons_top, kButtonWidth, kRowHeight, IDCANCEL,
         kButtonClass, L"キャンセル");
  return t;
}

// Lives on prompt's stack and is shared with prompt_proc, which runs on the same thread. Only the
// flag behind stop is meant to change from elsewhere.
struct PromptState {
  std::wstring message, caption, answer;
  const std::atomic<bool>* stop = nullptr;
};

constexpr UINT_PTR kStopTimer = 1;
constexpr UINT kStopPollMs = 50;  // how soon a stop closes the prompt

// Grows the message to the height its text needs (at most half the
// screen) and moves what lies below it down by as much.
void fit_message(HWND dialog) {
  HWND label = GetDlgItem(dialog, kIdMessage);
  RECT box{};
  GetWindowRect(label, &box);
  // From screen to dialog coordinates, which is what SetWindowPos takes for a child window.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
  const std::wstring text = [&] {
    std::wstring s(std::size_t(GetWindowTextLengthW(label)) + 1, L'\0');
    s.resize(std::size_t(std::max(0, GetWindowTextW(label, s.data(), int(s.size())))));
    return s;
  }();
  HDC dc = GetDC(label);
  // Measured in the label's own font; a fresh DC has another one, and the height would not fit.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT need{0, 0, box.right - box.left, 0};
  // DT_CALCRECT draws nothing and sets need.bottom to the height of the wrapped text. DT_NOPREFIX
  // goes with the label's SS_NOPREFIX, so that "&" is measured as a plain character.
  DrawTextW(dc, text.c_str(), int(text.size()), &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  const int limit = GetSystemMetrics(SM_CYSCREEN) / 2;
  // A label 30 pixels high whose text needs 90 grows by 60. On a screen 1080 high the label stops
  // at 540.
  const int grow = std::min<int>(need.bottom, limit) - (box.bottom - box.top);
  if (grow <= 0) return;
  SetWindowPos(label, nullptr, 0, 0, box.right - box.left, box.bottom - box.top + grow, SWP_NOMOVE | SWP_NOZORDER);
  for (int id : {int(kIdEntry), IDOK, IDCANCEL}) {
    HWND item = GetDlgItem(dialog, id);
    RECT r{};
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(item, nullptr, r.left, r.top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  RECT frame{};
  GetWindowRect(dialog, &frame);
  // Moving up by half the growth keeps the dialog centred: 60 pixels taller, 30 higher.
  SetWindowPos(dialog, nullptr, frame.left, frame.top - grow / 2, frame.right - frame.left,
               frame.bottom - frame.top + grow, SWP_NOZORDER);
}

INT_PTR CALLBACK prompt_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* state = reinterpret_cast<PromptState*>(lparam);
      // Later messages do not carry the state, so its pointer is kept with the dialog. This comes
      // before the timer starts, as WM_TIMER reads it.
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetWindowTextW(dialog, state->caption.c_str());
      SetDlgItemTextW(dialog, kIdMessage, state->message.c_str());
      // Only after the message is set, since the height is worked out from the label's text.
      fit_message(dialog);
      SetTimer(dialog, kStopTimer, kStopPollMs, nullptr);
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, kIdEntry));
      return FALSE;  // the focus is set
    }
    case WM_TIMER: {
      auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
      // The dialog's modal loop knows nothing of stop, so the timer looks at it and ends the
      // prompt as if cancelled.
      if (wparam == kStopTimer && state->stop->load()) EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
        HWND entry = GetDlgItem(dialog, kIdEntry);
        std::wstring s(std::size_t(GetWindowTextLengthW(entry)) + 1, L'\0');
        s.resize(std::size_t(std::max(0, GetWindowTextW(entry, s.data(), int(s.size())))));
        // Stored before the dialog ends, while the entry still exists; prompt reads it afterwards.
        state->answer = std::move(s);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {  // also the close box, Escape and shut_down's WM_CLOSE
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

// Dialog boxes (message boxes and prompts) are of class "#32770".
BOOL CALLBACK close_dialog(HWND window, LPARAM) {
  wchar_t name[16];
  // The thread may own other windows, which must not be closed. Posting keeps shut_down from
  // waiting on the box's thread.
  if (GetClassNameW(window, name, 16) && std::wcscmp(name, L"#32770") == 0) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

// The threads of show_message use this object, so they are joined before its members go. After an
// earlier shut_down this finds nothing left to do.
Win32Dialogs::~Win32Dialogs() { shut_down(); }

Result<std::string> Win32Dialogs::prompt(std::string_view message, std::string_view caption,
                                         const std::atomic<bool>& stop) {
  OpenBox box(*this);
  if (!box.registered() || stop.load()) return std::string();  // answered as cancelled
  PromptState state{widen(message), widen(caption), {}, &stop};
  // The template and the state can be locals because the call below returns only when the dialog
  // has ended.
  const TemplateWriter t = prompt_template();
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.get(), nullptr, prompt_proc,
                                            reinterpret_cast<LPARAM>(&state));
  // -1 and 0 are the call's own failures; prompt_proc ends the dialog only with IDOK or IDCANCEL.
  if (r == -1 || r == 0) return fail("入力ダイアログを表示できません: " + last_error_text());
  // Cancelling and confirming an empty entry give the caller the same empty string.
  return r == IDOK ? narrow(state.answer) : std::string();
}

Status Win32Dialogs::message_box(std::string_view text, std::string_view caption) {
  OpenBox box(*this);
  if (!box.registered()) return {};
  if (MessageBoxW(nullptr, widen(text).c_str(), widen(caption).c_str(), kBoxStyle) == 0)
    return fail("メッセージボックスを表示できません: " + last_error_text());
  return {};
}

Status Win32Dialogs::show_message(std::string_view text, std::string_view caption) {
  // Held until the thread is in shown_, so shut_down either finds it there or has already set the
  // flag. The new thread waits for m_ in OpenBox until then.
  std::lock_guard lock(m_);
  if (shut_down_) return {};
  reap_finished_locked();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([this, finished, text = std::string(text), caption = std::string(caption)] {
      (void)message_box(text, caption);
      // Set last, when message_box has returned and its OpenBox is gone.
      finished->store(true);
    });
    shown_.push_back({std::move(t), std::move(finished)});
  } catch (const std::system_error& e) {
    return fail(std::string("メッセージボックスを表示できません: ") + e.what());
  }
  return {};
}

// The caller holds m_. Joining under it cannot deadlock, as a thread that has set finished no
// longer needs the lock.
void Win32Dialogs::reap_finished_locked() {
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->finished->load()) {
      it->thread.join();
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
}

void Win32Dialogs::shut_down() {
  std::vector<Shown> shown;
  {
    std::lock_guard lock(m_);
    shut_down_ = true;
    // Taken out so that the joins below run without m_, which each thread needs to remove its
    // entry from open_.
    shown = std::move(shown_);
    shown_.clear();
  }
  // A box may still be on its way up when the first close goes out: ask
  // again until every box has gone.
  for (int i = 0; i < kShutdownPolls; ++i) {
    std::vector<unsigned long> threads;
    {
      std::lock_guard lock(m_);
      // Only the ids are copied under the lock; the closing and the sleep happen outside it, so
      // that boxes can sign off meanwhile.
      for (const auto& [id, count] : open_) threads.push_back(id);
    }
    if (threads.empty()) break;
    for (unsigned long id : threads) EnumThreadWindows(id, close_dialog, 0);
    std::this_thread::sleep_for(kShutdownPoll);
  }
  // Boxes opened directly by message_box or prompt have no thread here; for those only the polling
  // above waits.
  for (Shown& s : shown) s.thread.join();
}

}  // namespace velistra::platform::win32
