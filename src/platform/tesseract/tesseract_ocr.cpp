#include "platform/tesseract/tesseract_ocr.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>

#include <exception>

namespace velistra::platform::tesseract {

namespace {

// Tesseract's OpenMP threads spin while they wait; on a loaded machine a
// team larger than the idle processors makes one recognition hundreds of
// times slower. Dynamic teams size themselves by the load average. The
// setting belongs to the calling thread, so it is made on each call; the
// OpenMP runtime is the one Tesseract brings along, found at run time.
void adapt_openmp_to_load() {
  using SetDynamic = void (*)(int);
  static const auto set = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"));
  if (set) set(1);
}

}  // namespace

TesseractOcr::TesseractOcr(std::string languages) : languages_(std::move(languages)) {}
TesseractOcr::~TesseractOcr() {
  if (api_) api_->End();
}

Result<std::string> TesseractOcr::recognise(const RgbaImage& img) {
  std::lock_guard lock(m_);
  adapt_openmp_to_load();
  try {
    if (!api_ && !init_error_) {
      auto api = std::make_unique<::tesseract::TessBaseAPI>();
      if (api->Init(nullptr, languages_.c_str()) != 0) {
        init_error_ = Error("OCR エンジンを作成できません (言語データ " + languages_ + " がありません)");
      } else {
        // Screen pixels carry no resolution; without one Tesseract guesses and says so.
        api->SetVariable("user_defined_dpi", "96");
        api->SetVariable("debug_file", "/dev/null");
        api_ = std::move(api);
      }
    }
    if (init_error_) return std::unexpected(*init_error_);
    if (img.width == 0 || img.height == 0 ||
        img.rgba.size() < std::size_t(img.width) * img.height * 4)
      return std::string();
    api_->SetImage(img.rgba.data(), int(img.width), int(img.height), 4, int(img.width) * 4);
    char* text = api_->GetUTF8Text();
    api_->Clear();
    if (!text) return fail("OCR の認識に失敗しました");
    std::string out(text);
    delete[] text;
    return out;
  } catch (const std::exception& e) {
    return fail(std::string("OCR の認識に失敗しました: ") + e.what());
  }
}

}  // namespace velistra::platform::tesseract
