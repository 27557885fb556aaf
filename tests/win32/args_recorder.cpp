// Stands in for a browser in the tests: writes the command line it was
// started with (UTF-8) to the file that VELISTRA_ARGS_FILE names, whole or
// not at all, and ends. Only the test that set the variable reads the file.
#include <windows.h>

#include <string>

int wmain() {
  wchar_t target[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"VELISTRA_ARGS_FILE", target, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  const wchar_t* line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
  const std::wstring partial = std::wstring(target) + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || !MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
