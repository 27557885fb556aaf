/*
 * Keeps one callback per thread and hands it each printed line, so output reaches only the sink
 * set on the printing thread. The string comparison warning takes the same path.
 */
#include "script/executor/print_sink.h"

#include <fmt/format.h>

#include "core/thread_own.h"

namespace velistra::script {
namespace {
// The running script's sink, one per thread.
PrintSink& thread_sink() { return core::thread_own<PrintSink>(); }
}  // namespace

void set_print_sink(PrintSink sink) { thread_sink() = std::move(sink); }
void clear_print_sink() { thread_sink() = nullptr; }

void print_line(std::string_view line) {
  // Calling an empty std::function would throw, so the slot is tested first.
  if (auto& sink = thread_sink()) sink(std::string(line));
}

void warn_string_compare(std::string_view name) {
  print_line(
      fmt::format("[WARN] IF: '{}' は文字列変数です。数値比較では 0 として扱われます。数値として比較したい場合は SET "
                  "{} <数値> で変換してください。",
                  name, name));
}

}  // namespace velistra::script
