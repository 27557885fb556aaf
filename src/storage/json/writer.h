#pragma once
// JSON output in the two layouts of the data files and command results:
// compact (no whitespace) and pretty (two-space indentation, "key": value,
// no line break after the last bracket). Records append themselves at the
// writer's current position, so they nest inside arrays and other records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velistra::storage::json {

enum class Layout { compact, pretty };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact) : layout_(layout) {}

  Layout layout() const { return layout_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next value inside an object.
  void key(std::string_view name);

  void string(std::string_view text);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  // Shortest text that reads back as the same value; integral values keep
  // ".0"; a value that is not finite is written as null.
  void f64(double value);
  void boolean(bool value);
  void null();

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  Layout layout_;
  std::string out_;
  struct Frame {
    bool has_value = false;
  };
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

// The text of a JSON string literal, quotes included: '"' and '\' escaped,
// \b \t \n \f \r short, other control characters as \u00xx, everything else
// (non-ASCII, '/', 0x7F) as it is. Bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view text);

// The shortest round-trip text of a finite double in the layout of the data
// files: "1.0", "0.85", "1e20", "1e-7".
std::string format_f64(double value);

}  // namespace velistra::storage::json
