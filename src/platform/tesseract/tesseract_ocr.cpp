#include "platform/tesseract/tesseract_ocr.h"

#include <dlfcn.h>
#include <tesseract/capi.h>

#include <exception>

namespace velistra::platform::tesseract {

namespace {

constexpr const char* kLibrary = "libtesseract.so.5";

}  // namespace

// The library's C interface, looked up once it is loaded.
struct TesseractOcr::Engine {
  void* library = nullptr;
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPIInit3) init = nullptr;
  decltype(&TessBaseAPISetVariable) set_variable = nullptr;
  decltype(&TessBaseAPISetImage) set_image = nullptr;
  decltype(&TessBaseAPIGetUTF8Text) get_text = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessBaseAPIEnd) end = nullptr;
  void (*omp_set_dynamic)(int) = nullptr;
  TessBaseAPI* api = nullptr;

  ~Engine() {
    if (api) {
      end(api);
      destroy(api);
    }
    // The library stays loaded: its OpenMP workers may still be winding down.
  }

  template <class Fn>
  bool find(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
  }

  bool load() {
    library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    // Tesseract's OpenMP threads spin while they wait; on a loaded machine a
    // team larger than the idle processors makes one recognition hundreds of
    // times slower. Dynamic teams size themselves by the load average.
    omp_set_dynamic = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_dynamic"));
    if (omp_set_dynamic) omp_set_dynamic(1);
    return find(create, "TessBaseAPICreate") && find(destroy, "TessBaseAPIDelete") && find(init, "TessBaseAPIInit3") &&
           find(set_variable, "TessBaseAPISetVariable") && find(set_image, "TessBaseAPISetImage") &&
           find(get_text, "TessBaseAPIGetUTF8Text") && find(delete_text, "TessDeleteText") &&
           find(clear, "TessBaseAPIClear") && find(end, "TessBaseAPIEnd");
  }
};

TesseractOcr::TesseractOcr(std::string languages) : languages_(std::move(languages)) {}
TesseractOcr::~TesseractOcr() = default;

Result<std::string> TesseractOcr::recognise(const RgbaImage& img) {
  std::lock_guard lock(m_);
  try {
    if (!engine_ && !init_error_) {
      auto engine = std::make_unique<Engine>();
      if (!engine->load()) {
        init_error_ = Error(std::string("OCR エンジンを作成できません (") + kLibrary + " を読み込めません)");
      } else if (engine->api = engine->create(); engine->init(engine->api, nullptr, languages_.c_str()) != 0) {
        init_error_ = Error("OCR エンジンを作成できません (言語データ " + languages_ + " がありません)");
      } else {
        // Screen pixels carry no resolution; without one Tesseract guesses and says so.
        engine->set_variable(engine->api, "user_defined_dpi", "96");
        engine->set_variable(engine->api, "debug_file", "/dev/null");
        engine_ = std::move(engine);
      }
    }
    if (init_error_) return std::unexpected(*init_error_);
    // The setting belongs to the calling thread, so it is made on each call.
    if (engine_->omp_set_dynamic) engine_->omp_set_dynamic(1);
    if (img.width == 0 || img.height == 0 || img.rgba.size() < std::size_t(img.width) * img.height * 4)
      return std::string();
    engine_->set_image(engine_->api, img.rgba.data(), int(img.width), int(img.height), 4, int(img.width) * 4);
    char* text = engine_->get_text(engine_->api);
    engine_->clear(engine_->api);
    if (!text) return fail("OCR の認識に失敗しました");
    std::string out(text);
    engine_->delete_text(text);
    return out;
  } catch (const std::exception& e) {
    return fail(std::string("OCR の認識に失敗しました: ") + e.what());
  }
}

}  // namespace velistra::platform::tesseract
