#pragma once
// The strict reader of the records: records, lists, unit choices and tagged
// unions, read from text (over the scanner) or from an already parsed value
// (command arguments, same texts without a place). Fails with fixed texts such
// as "missing field `id` at line 1 column 2".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "storage/json/content.h"
#include "storage/json/failure.h"
#include "storage/json/scanner.h"

namespace velistra::storage::json {

// Field kinds of a record: required, taking a default when missing (in both
// forms), or optional (absent when missing in the object form only).
enum class Presence { required, defaulted, optional };
struct FieldSpec {
  std::string_view name;
  Presence presence = Presence::required;
};

// Expectation texts of a record: "struct MacroData" and
// "struct MacroData with 9 elements".
struct RecordSpec {
  std::string_view expecting;
  std::string_view array_expecting;
  std::vector<FieldSpec> fields;
};

class Reader : public Scanner {
 public:
  using Scanner::Scanner;

  // A record in object or array form. `field(i)` reads the value of field i at
  // the reader; unknown keys are skipped, a repeated field and the first
  // missing required field fail.
  template <class F>
  void read_record(const RecordSpec& spec, F&& field) {
    read_record_impl(
        spec, [](void* ctx, std::size_t i) { (*static_cast<F*>(ctx))(i); }, &field);
  }

  // A list: `element()` reads one element at the reader.
  template <class F>
  void read_list(F&& element, std::string_view expecting = "a sequence") {
    read_list_impl(
        expecting, [](void* ctx) { (*static_cast<F*>(ctx))(); }, &element);
  }

  // A pair of signed 32-bit integers written as a two-element array.
  std::pair<std::int32_t, std::int32_t> read_i32_pair();

  // A choice without data: "name", or {"name": null}. Answers the index.
  std::size_t read_unit_enum(const std::vector<std::string_view>& names);

  // A tagged union: answers the variant's index and its other fields, buffered.
  // `decode` then reads them; its failures take the place after the union.
  template <class F>
  void read_tagged(std::string_view expecting, const std::vector<std::string_view>& tags, F&& decode) {
    read_tagged_impl(
        expecting, tags, [](void* ctx, std::size_t tag, Content& rest) { (*static_cast<F*>(ctx))(tag, rest); },
        &decode);
  }

 private:
  void read_record_impl(const RecordSpec& spec, void (*field)(void*, std::size_t), void* ctx);
  void read_list_impl(std::string_view expecting, void (*element)(void*), void* ctx);
  void read_tagged_impl(std::string_view expecting, const std::vector<std::string_view>& tags,
                        void (*decode)(void*, std::size_t, Content&), void* ctx);
  std::size_t read_identifier(const std::vector<std::string_view>& names);
};

// Reads of a buffered or parsed value (no place in their failures).
std::size_t content_unit_enum(const Content& c, const std::vector<std::string_view>& names);
// A record from a map (or a sequence: the values in field order). `too_long`
// names the expectation when a sequence holds more values than fields; empty
// means "<n> elements in sequence".
template <class F>
void content_record(const Content& c, const RecordSpec& spec, F&& field, std::string_view too_long = {});
void content_record_impl(const Content& c, const RecordSpec& spec, void (*field)(void*, std::size_t, const Content&),
                         void* ctx, std::string_view too_long);
template <class F>
void content_record(const Content& c, const RecordSpec& spec, F&& field, std::string_view too_long) {
  content_record_impl(
      c, spec, [](void* ctx, std::size_t i, const Content& v) { (*static_cast<F*>(ctx))(i, v); }, &field, too_long);
}
// A tagged union from a parsed value: answers the tag and sets the remaining
// fields into `rest`.
std::size_t content_tagged(const Content& c, std::string_view expecting, const std::vector<std::string_view>& tags,
                           Content& rest);

// Runs a whole-text read: the value, then only whitespace. Failures become an
// Error whose message is the failure text with its place.
template <class T, class F>
Result<T> read_whole(std::string_view text, F&& read) {
  try {
    Reader r(text);
    T value = read(r);
    r.end();
    return value;
  } catch (const ReadFailure& f) {
    return fail(f.text());
  }
}

template <class T, class F>
Result<T> catch_read(F&& read) {
  try {
    return read();
  } catch (const ReadFailure& f) {
    return fail(f.text());
  }
}

}  // namespace velistra::storage::json
