#pragma once
// OCR with Tesseract, languages "jpn+eng". The engine is made on first use
// (on Linux the library is loaded then: that costs more start-up time than
// the rest of the program), then reused by every later call; calls are
// serialised.
#include <memory>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace velistra::platform::tesseract {

class TesseractOcr final : public Ocr {
 public:
  explicit TesseractOcr(std::string languages = "jpn+eng");
  ~TesseractOcr() override;
  Result<std::string> recognise(const RgbaImage& image) override;

 private:
  std::string languages_;
  std::mutex m_;
  struct Engine;
  std::unique_ptr<Engine> engine_;
  std::optional<Error> init_error_;
};

}  // namespace velistra::platform::tesseract
