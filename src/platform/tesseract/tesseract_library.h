#pragma once
// Tesseract's C interface as TesseractOcr uses it. On Linux the library is
// loaded at first use (tesseract_library_posix.cpp); on Windows it is linked
// in and reads its language data from the folder beside the program
// (tesseract_library_win32.cpp).
#include <tesseract/capi.h>

#include <string>

#include "core/error.h"

namespace velistra::platform::tesseract {

struct TesseractLibrary {
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  // As TessBaseAPIInit3: 0 when the engine is made for the languages.
  decltype(&TessBaseAPIInit3) init = nullptr;
  decltype(&TessBaseAPISetVariable) set_variable = nullptr;
  decltype(&TessBaseAPISetImage) set_image = nullptr;
  decltype(&TessBaseAPIGetUTF8Text) get_text = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessBaseAPIEnd) end = nullptr;
  // Null where the library has no OpenMP.
  void (*omp_set_dynamic)(int) = nullptr;
  // The folder of the language data (UTF-8); empty: the library's own default.
  std::string data_folder;
};

// The library; its failure's message is the whole error text for the user.
Result<TesseractLibrary> load_tesseract_library();

}  // namespace velistra::platform::tesseract
