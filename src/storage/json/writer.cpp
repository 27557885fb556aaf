/*
 * Builds JSON text by appending to one string, with a stack holding one frame per open container.
 * Each value first passes through before_value, which writes the separator and indentation due at
 * that point, while key writes them itself and sets a flag so that its value follows on the same
 * line. Begin and end calls must be paired, and a key needs an open object, because both use the
 * top frame without checking that there is one.
 */
#include "storage/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/utf8.h"

namespace velistra::storage::json {

std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // A byte that is not UTF-8 (say, from a window title) would make the
      // whole file unreadable later; it is written as U+FFFD instead.
      char32_t cp;
      const std::size_t n = decode_utf8(text, i, cp);
      // An undecodable byte is replaced on its own and the scan resumes at the next byte, so two
      // bad bytes in a row give two U+FFFD.
      if (n == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(i, n));
        // The loop's own ++i covers the last byte of the sequence.
        i += n - 1;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

std::string format_f64(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  // Without a precision to_chars gives the shortest digits that read back as the same value. It
  // adds no terminator, so the length comes from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto epos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  const int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  // Shortest digits d1..dn with the point after d1 times 10^exp10; kk is the
  // position of the decimal point counted from the first digit.
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;
  const int k = kk - length;
  // 100 has digits "1" and kk = 3, so k = 2 zeros follow, giving "100.0". Zero has kk = 1 and
  // gives "0.0". From 1e16 on, kk exceeds 16 and the exponent form is used.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

void Writer::newline_indent() {
  out_.push_back('\n');
  out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
  // The key has already written the comma and indentation, so its value only clears the flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (layout_ == Layout::pretty) {
    if (f.has_value) out_.push_back(',');
    newline_indent();
  } else if (f.has_value) {
    out_.push_back(',');
  }
  f.has_value = true;
}

void Writer::begin_object() {
  // Must run before the push, since the comma and indentation belong to the parent's frame.
  before_value();
  out_.push_back('{');
  stack_.push_back({});
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back({});
}

void Writer::end_object() {
  const Frame f = stack_.back();
  stack_.pop_back();
  // The frame is popped first, so the closing bracket lines up with the parent's level. An empty
  // container stays on one line as {}.
  if (layout_ == Layout::pretty && f.has_value) newline_indent();
  out_.push_back('}');
}

void Writer::end_array() {
  const Frame f = stack_.back();
  stack_.pop_back();
  if (layout_ == Layout::pretty && f.has_value) newline_indent();
  out_.push_back(']');
}

void Writer::key(std::string_view name) {
  Frame& f = stack_.back();
  if (layout_ == Layout::pretty) {
    if (f.has_value) out_.push_back(',');
    newline_indent();
  } else if (f.has_value) {
    out_.push_back(',');
  }
  f.has_value = true;
  out_ += quote(name);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  before_value();
  out_ += quote(text);
}

void Writer::u64(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::i64(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::f64(double value) {
  before_value();
  // JSON has no NaN or infinity. Scanner::read_f64 rejects the null written here, so a reader that
  // expects it must try read_null first.
  out_ += std::isfinite(value) ? format_f64(value) : "null";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

}  // namespace velistra::storage::json
