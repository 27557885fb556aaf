#pragma once
// Developer diagnostics: plain lines on stderr such as "[macro_store] ...".
// Tests swap the sink to read them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velistra {

using DiagSink = std::function<void(std::string_view line)>;

void diag(std::string_view line);
// Installs a sink and returns the previous one; an empty sink restores stderr.
DiagSink set_diag_sink(DiagSink sink);

// Collects diagnostic lines while alive (tests).
class DiagCapture {
 public:
  DiagCapture();
  ~DiagCapture();
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;
  std::vector<std::string> lines() const;

 private:
  struct Impl;
  Impl* impl_;
  DiagSink previous_;
};

}  // namespace velistra
