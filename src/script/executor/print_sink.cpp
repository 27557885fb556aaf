#include "script/executor/print_sink.h"

#include <fmt/format.h>

namespace velistra::script {
namespace {
thread_local PrintSink t_sink;
}

void set_print_sink(PrintSink sink) { t_sink = std::move(sink); }
void clear_print_sink() { t_sink = nullptr; }

void print_line(std::string_view line) {
  if (t_sink) t_sink(std::string(line));
}

void warn_string_compare(std::string_view name) {
  print_line(
      fmt::format("[WARN] IF: '{}' は文字列変数です。数値比較では 0 として扱われます。数値として比較したい場合は SET "
                  "{} <数値> で変換してください。",
                  name, name));
}

}  // namespace velistra::script
