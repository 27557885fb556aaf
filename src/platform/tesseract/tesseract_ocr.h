#pragma once
// OCR with Tesseract, languages "jpn+eng". The engine is created on first
// use and reused by every later call; calls are serialised.
#include <memory>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace tesseract {
class TessBaseAPI;
}

namespace velistra::platform::tesseract {

class TesseractOcr final : public Ocr {
 public:
  explicit TesseractOcr(std::string languages = "jpn+eng");
  ~TesseractOcr() override;
  Result<std::string> recognise(const RgbaImage& image) override;

 private:
  std::string languages_;
  std::mutex m_;
  std::unique_ptr<::tesseract::TessBaseAPI> api_;
  std::optional<Error> init_error_;
};

}  // namespace velistra::platform::tesseract
