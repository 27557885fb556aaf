#pragma once
// Prompt and message box through zenity, started with an argument vector
// (never a shell) and with markup off, so no text can change the command or
// its rendering.
#include <string>

#include "platform/platform.h"

namespace velistra::platform::x11 {

class ZenityDialogs final : public Dialogs {
 public:
  explicit ZenityDialogs(std::string display_name, std::string program = "zenity");
  Result<std::string> prompt(std::string_view message, std::string_view caption) override;
  Status message_box(std::string_view text, std::string_view caption) override;

 private:
  std::string display_;
  std::string program_;
};

// Runs a program with argv and extra environment entries ("NAME=value"),
// standard input closed, standard error discarded; gives its standard output.
Result<std::string> run_capture(const std::vector<std::string>& argv,
                                const std::vector<std::string>& extra_env);

}  // namespace velistra::platform::x11
