/*
 * Writes the installer's bytes to a new, randomly named file in the temporary folder, then starts
 * that file with this process's id. The file must be complete and closed before the start. When
 * writing or starting fails, the new file is deleted and the error is returned.
 */
#include <windows.h>

#include <fmt/format.h>

#include "core/os/path.h"
#include "core/os/process.h"
#include "core/os/random.h"
#include "core/os/win32.h"
#include "update/hand_over.h"

namespace velistra::update {

namespace {

// CREATE_NEW: a file someone placed under the name first is never run.
Status write_new(const std::filesystem::path& path, std::string_view bytes) {
  // A name already taken fails here and returns before the delete below, so the existing file is
  // left alone.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return fail(fmt::format("{}: {}", os::path_to_utf8(path), win32_error_text(::GetLastError())));
  bool ok = true;
  for (std::size_t at = 0; ok && at < bytes.size();) {
    DWORD written = 0;
    // WriteFile counts in a DWORD, so the data goes in pieces of at most 1 MiB: 2.5 MiB takes
    // three full writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 1 << 20));
    ok = ::WriteFile(file, bytes.data() + at, chunk, &written, nullptr) && written > 0;
    at += written;
  }
  // Read before CloseHandle and DeleteFileW, which could overwrite the write's error.
  const DWORD err = ::GetLastError();
  // CloseHandle stands first so that it also runs after a failed write.
  ok = ::CloseHandle(file) && ok;
  if (!ok) {
    ::DeleteFileW(path.c_str());
    return fail(fmt::format("{}: {}", os::path_to_utf8(path), win32_error_text(err)));
  }
  return {};
}

// Gives two digits per byte, so 8 bytes make 16 characters.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  os::random_bytes(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
  std::string out;
  for (const unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

}  // namespace

Result<std::filesystem::path> start_passive_installer(std::string_view installer, std::string_view version) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW gives 0 on failure and the needed size when the buffer is too small.
  if (n == 0 || n > MAX_PATH) return fail("the update was not installed: no temporary folder");
  const std::filesystem::path path = std::filesystem::path(std::wstring(temp, n)) /
                                     os::widen(fmt::format("velistra-{}-setup-{}.exe", version, random_hex(8)));
  if (auto s = write_new(path, installer); !s)
    return fail(fmt::format("the update was not installed: {}", s.error().message));
  const std::vector<std::string> args{os::path_to_utf8(path), "/PASSIVE",
                                      fmt::format("/PID={}", ::GetCurrentProcessId())};
  if (auto s = os::start_process(args); !s) {
    ::DeleteFileW(path.c_str());
    return fail(fmt::format("the update installer did not start: {}", s.error().message));
  }
  return path;
}

}  // namespace velistra::update
