#pragma once
// The run's output channel: a per-thread slot holding the callback that
// carries PRINT lines and warnings to the UI. Lines sent while the slot is
// empty are dropped.
#include <functional>
#include <string>
#include <string_view>

namespace velistra::script {

using PrintSink = std::function<void(const std::string& line)>;

void set_print_sink(PrintSink sink);
void clear_print_sink();
void print_line(std::string_view line);
// "[WARN] IF: '{name}' は文字列変数です。..." naming the variable twice.
void warn_string_compare(std::string_view name);

}  // namespace velistra::script
