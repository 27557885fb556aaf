#include <dlfcn.h>

#include "platform/tesseract/tesseract_library.h"

namespace velistra::platform::tesseract {

namespace {

constexpr const char* kLibrary = "libtesseract.so.5";

template <class Fn>
bool find(void* library, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

}  // namespace

Result<TesseractLibrary> load_tesseract_library() {
  // The library stays loaded: its OpenMP workers may still be winding down
  // when the engine goes.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  TesseractLibrary lib;
  if (!library || !find(library, lib.create, "TessBaseAPICreate") ||
      !find(library, lib.destroy, "TessBaseAPIDelete") || !find(library, lib.init, "TessBaseAPIInit3") ||
      !find(library, lib.set_variable, "TessBaseAPISetVariable") ||
      !find(library, lib.set_image, "TessBaseAPISetImage") || !find(library, lib.get_text, "TessBaseAPIGetUTF8Text") ||
      !find(library, lib.delete_text, "TessDeleteText") || !find(library, lib.clear, "TessBaseAPIClear") ||
      !find(library, lib.end, "TessBaseAPIEnd"))
    return fail(std::string("OCR エンジンを作成できません (") + kLibrary + " を読み込めません)");
  // Tesseract's OpenMP threads spin while they wait; on a loaded machine a
  // team larger than the idle processors makes one recognition hundreds of
  // times slower. Dynamic teams size themselves by the load average.
  lib.omp_set_dynamic = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_dynamic"));
  if (lib.omp_set_dynamic) lib.omp_set_dynamic(1);
  return lib;
}

}  // namespace velistra::platform::tesseract
