#include "platform/win32/clipboard.h"

#include <cstring>

#include "platform/win32/win32_common.h"

namespace velistra::platform::win32 {

namespace {

constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenRetryMs = 10;

// Open while alive; no owner window, as the data is given at once.
class OpenClipboardScope {
 public:
  OpenClipboardScope() {
    for (int i = 0; i < kOpenAttempts && !open_; ++i) {
      if (i > 0) Sleep(kOpenRetryMs);
      open_ = OpenClipboard(nullptr) != FALSE;
    }
  }
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

}  // namespace

Result<std::string> Win32Clipboard::get_text() {
  OpenClipboardScope clip;
  if (!clip.open()) return fail("クリップボードを開けません: " + last_error_text());
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return std::string();
  const auto* units = static_cast<const wchar_t*>(GlobalLock(data));
  if (!units) return std::string();
  // Up to the first 0 unit, and never past the block: another program's
  // text may lack its terminator.
  const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < capacity && units[length] != 0) ++length;
  std::string text = narrow(std::wstring_view(units, length));
  GlobalUnlock(data);
  return text;
}

Status Win32Clipboard::set_text(std::string_view utf8) {
  const std::wstring text = widen(utf8);
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  OpenClipboardScope clip;
  if (!clip.open()) return fail("クリップボードを開けません: " + last_error_text());
  if (!EmptyClipboard()) return fail("クリップボードを空にできません: " + last_error_text());
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block) return fail("クリップボード用のメモリを確保できません");
  void* target = GlobalLock(block);
  if (!target) {
    GlobalFree(block);
    return fail("クリップボード用のメモリを確保できません");
  }
  std::memcpy(target, text.c_str(), bytes);
  GlobalUnlock(block);
  // On success the system owns the block.
  if (!SetClipboardData(CF_UNICODETEXT, block)) {
    const std::string reason = last_error_text();
    GlobalFree(block);
    return fail("クリップボードに書き込めません: " + reason);
  }
  return {};
}

}  // namespace velistra::platform::win32
