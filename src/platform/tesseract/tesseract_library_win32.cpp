#include <tesseract/baseapi.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/os/win32.h"
#include "platform/tesseract/tesseract_library.h"

namespace velistra::platform::tesseract {

namespace {

// Tesseract opens files by narrow names, which on Windows are in the ANSI
// code page: a folder whose name that page cannot spell would not open.
// Its names are UTF-8 here, read through the UTF-16 path.
bool read_utf8_named(const char* name, std::vector<char>* data) {
  FILE* f = _wfopen(os::widen(name).c_str(), L"rb");
  if (!f) return false;
  std::vector<char> out;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
  const bool ok = !std::ferror(f) && !out.empty();
  std::fclose(f);
  if (ok) *data = std::move(out);
  return ok;
}

int init_with_utf8_names(TessBaseAPI* api, const char* data_folder, const char* languages) {
  return api->Init(data_folder, 0, languages, ::tesseract::OEM_DEFAULT, nullptr, 0, nullptr, nullptr, false,
                   read_utf8_named);
}

// "tessdata" beside the running program, which the build and the installer
// put there; the environment's TESSDATA_PREFIX is not asked.
std::string data_beside_program() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return "tessdata";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return os::narrow((std::filesystem::path(path).parent_path() / L"tessdata").native());
}

}  // namespace

Result<TesseractLibrary> load_tesseract_library() {
  TesseractLibrary lib;
  lib.create = TessBaseAPICreate;
  lib.destroy = TessBaseAPIDelete;
  lib.init = init_with_utf8_names;
  lib.set_variable = TessBaseAPISetVariable;
  lib.set_image = TessBaseAPISetImage;
  lib.get_text = TessBaseAPIGetUTF8Text;
  lib.delete_text = TessDeleteText;
  lib.clear = TessBaseAPIClear;
  lib.end = TessBaseAPIEnd;
  lib.data_folder = data_beside_program();
  return lib;
}

}  // namespace velistra::platform::tesseract
