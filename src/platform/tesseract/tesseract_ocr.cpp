/*
 * Turns an RGBA image into text through one Tesseract engine, which the first call sets up and
 * later calls reuse. recognise holds m_ from start to end, so set-up and recognition never overlap
 * between threads. When loading or init reports failure, the error is kept in init_error_ and
 * later calls return it without another try.
 */
#include "platform/tesseract/tesseract_ocr.h"

#include <exception>

#include "platform/tesseract/tesseract_library.h"

namespace velistra::platform::tesseract {

struct TesseractOcr::Engine {
  TesseractLibrary lib;
  TessBaseAPI* api = nullptr;

  // Also runs after a failed init, as the engine is then dropped before it reaches engine_. After
  // a failed load api is still null and there is nothing to end.
  ~Engine() {
    if (api) {
      lib.end(api);
      lib.destroy(api);
    }
  }
};

TesseractOcr::TesseractOcr(std::string languages) : languages_(std::move(languages)) {}
TesseractOcr::~TesseractOcr() = default;

Result<std::string> TesseractOcr::recognise(const RgbaImage& img) {
  std::lock_guard lock(m_);
  try {
    if (!engine_ && !init_error_) {
      auto engine = std::make_unique<Engine>();
      if (auto lib = load_tesseract_library(); !lib) {
        init_error_ = lib.error();
      } else if (engine->lib = std::move(*lib), engine->api = engine->lib.create();
                 engine->lib.init(engine->api, engine->lib.data_folder.empty() ? nullptr : engine->lib.data_folder.c_str(),
                                  languages_.c_str()) != 0) {
        init_error_ = Error("OCR エンジンを作成できません (言語データ " + languages_ + " がありません)");
      } else {
        // Screen pixels carry no resolution; without one Tesseract guesses and says so.
        engine->lib.set_variable(engine->api, "user_defined_dpi", "96");
        engine->lib.set_variable(engine->api, "debug_file", "/dev/null");
        engine_ = std::move(engine);
      }
    }
    if (init_error_) return std::unexpected(*init_error_);
    const TesseractLibrary& lib = engine_->lib;
    // The setting belongs to the calling thread, so it is made on each call.
    if (lib.omp_set_dynamic) lib.omp_set_dynamic(1);
    // A 100 x 50 image needs 20000 bytes. A shorter buffer gives empty text, as the engine would
    // read past its end.
    if (img.width == 0 || img.height == 0 || img.rgba.size() < std::size_t(img.width) * img.height * 4)
      return std::string();
    lib.set_image(engine_->api, img.rgba.data(), int(img.width), int(img.height), 4, int(img.width) * 4);
    char* text = lib.get_text(engine_->api);
    // The text is a separate allocation, so it outlives this call; the language data stays loaded
    // for the next image.
    lib.clear(engine_->api);
    if (!text) return fail("OCR の認識に失敗しました");
    std::string out(text);
    lib.delete_text(text);
    return out;
  } catch (const std::exception& e) {
    // An exception during set-up leaves both engine_ and init_error_ unset, so the next call tries
    // again.
    return fail(std::string("OCR の認識に失敗しました: ") + e.what());
  }
}

}  // namespace velistra::platform::tesseract
