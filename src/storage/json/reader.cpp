/*
 * Reads records, lists, choices and tagged unions in two ways: the Reader methods consume JSON
 * text directly, and the content_* functions walk a Content already in memory. Both keep the same
 * rules for records: object or array form, unknown keys ignored, repeated and missing required
 * fields refused. The two meet in read_tagged_impl(), which buffers a union's fields as Content so
 * that its callback can read them with the content_* functions. Failures travel as ReadFailure
 * exceptions, and in_field() adds the field path as they pass outward.
 */
#include "storage/json/reader.h"

#include <optional>

namespace velistra::storage::json {

namespace {

std::optional<std::size_t> find_name(const std::vector<std::string_view>& names, std::string_view s) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == s) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_field(const RecordSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].name == key) return i;
  }
  return std::nullopt;
}

// Runs the read of one field's value: a failure inside names the field.
template <class F>
void in_field(std::string_view name, F&& read) {
  try {
    read();
  } catch (ReadFailure& f) {
    // Inner fields are caught first: a failure in run_at sets "run_at", then the enclosing trigger
    // turns it into "trigger.run_at". The bare throw passes on the same, changed object.
    f.field = f.field.empty() ? std::string(name) : std::string(name) + "." + f.field;
    throw;
  }
}

}  // namespace

void Reader::read_record_impl(const RecordSpec& spec, void (*field)(void*, std::size_t), void* ctx) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  const std::size_t n = spec.fields.size();
  if (*c == '[') {
    enter();
    eat();
    bool first = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (next_element(first)) {
        in_field(spec.fields[i].name, [&] { field(ctx, i); });
        continue;
      }
      // The array ended: defaults fill in, the first other field fails.
      for (std::size_t j = i; j < n; ++j) {
        // An optional field fails here like a required one, since a position can't be left out.
        // With three required fields, [1,2] stops at j = 2 and gives "invalid length 2". A
        // defaulted field gets no callback and keeps what the caller set.
        if (spec.fields[j].presence != Presence::defaulted) {
          eat();
          in_field(spec.fields[j].name, [&] {
            fail_here("invalid length " + std::to_string(j) + ", expected " + std::string(spec.array_expecting));
          });
        }
      }
      break;
    }
    leave();
    end_seq();
    return;
  }
  if (*c == '{') {
    enter();
    eat();
    std::vector<bool> seen(n, false);
    bool first = true;
    while (next_key(first)) {
      const std::string key = parse_str();
      const auto idx = find_field(spec, key);
      // Checked before the colon, so the second value is never read and can't overwrite the first.
      if (idx && seen[*idx]) {
        peek_ws();
        in_field(key, [&] { fail_here("duplicate field `" + key + "`"); });
      }
      parse_colon();
      if (idx) {
        seen[*idx] = true;
        in_field(key, [&] { field(ctx, *idx); });
      } else {
        // The value must still be consumed, or next_key() would start in front of it.
        skip_value();
      }
    }
    leave();
    eat();
    // Runs after the closing brace, because a field may stand anywhere in the object. The order is
    // that of the spec, so the first missing field there is named. Optional and defaulted fields
    // get no callback.
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && spec.fields[i].presence == Presence::required) {
        in_field(spec.fields[i].name, [&] { fail_here("missing field `" + std::string(spec.fields[i].name) + "`"); });
      }
    }
    return;
  }
  invalid_type_at(spec.expecting);
}

// The callback must consume exactly one value per call, as the loop goes straight on to
// next_element().
void Reader::read_list_impl(std::string_view expecting, void (*element)(void*), void* ctx) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '[') invalid_type_at(expecting);
  enter();
  eat();
  bool first = true;
  while (next_element(first)) element(ctx);
  leave();
  end_seq();
}

std::pair<std::int32_t, std::int32_t> Reader::read_i32_pair() {
  static constexpr std::string_view kExpect = "a tuple of size 2";
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c != '[') invalid_type_at(kExpect);
  enter();
  eat();
  bool first = true;
  std::int32_t v[2];
  for (std::size_t i = 0; i < 2; ++i) {
    // For [7] the first pass stores 7, the second finds no element and fails with "invalid length
    // 1, expected a tuple of size 2".
    if (!next_element(first)) {
      eat();
      fail_here("invalid length " + std::to_string(i) + ", expected " + std::string(kExpect));
    }
    v[i] = read_i32();
  }
  leave();
  end_seq();
  return {v[0], v[1]};
}

std::size_t Reader::read_identifier(const std::vector<std::string_view>& names) {
  const std::string s = read_string("variant identifier");
  const auto idx = find_name(names, s);
  if (!idx) fail_here(unknown_variant_text(s, names));
  return *idx;
}

std::size_t Reader::read_unit_enum(const std::vector<std::string_view>& names) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  if (*c == '"') return read_identifier(names);
  if (*c != '{') fail_peek("expected value");
  enter();
  eat();
  const std::size_t idx = read_identifier(names);
  parse_colon();
  const auto v = peek_ws();
  if (!v) fail_peek("EOF while parsing a value");
  if (*v != 'n') invalid_type_at("unit");
  eat();
  parse_ident("ull");
  leave();
  const auto close = peek_ws();
  // Only one key is allowed, so a comma fails as "expected value". At the end of the text the
  // optional is empty, compares unequal to '}' and falls to the last line.
  if (close == '}') {
    eat();
    return idx;
  }
  if (close) fail_here("expected value");
  fail_here("EOF while parsing an object");
}

// In the object form the tag may follow other fields, whose types aren't known until then, so they
// are buffered in text order. In the array form the tag must come first. Repeats of other keys
// stay in the buffer, where content_record() can refuse them.
void Reader::read_tagged_impl(std::string_view expecting, const std::vector<std::string_view>& tags,
                              void (*decode)(void*, std::size_t, Content&), void* ctx) {
  const auto c = peek_ws();
  if (!c) fail_peek("EOF while parsing a value");
  std::optional<std::size_t> tag;
  Content rest;
  if (*c == '{') {
    enter();
    eat();
    rest.kind = Content::Kind::map;
    bool first = true;
    while (next_key(first)) {
      std::string key = parse_str();
      if (key == "type") {
        if (tag) {
          peek_ws();
          fail_here("duplicate field `type`");
        }
        parse_colon();
        in_field("type", [&] { tag = read_identifier(tags); });
      } else {
        parse_colon();
        rest.map.emplace_back(std::move(key), read_content());
      }
    }
    leave();
    eat();
    if (!tag) in_field("type", [&] { fail_here("missing field `type`"); });
  } else if (*c == '[') {
    enter();
    eat();
    rest.kind = Content::Kind::seq;
    bool first = true;
    if (!next_element(first)) {
      eat();
      fail_here("missing field `type`");
    }
    tag = read_identifier(tags);
    while (next_element(first)) rest.seq.push_back(read_content());
    leave();
    end_seq();
  } else if (*c == 'n' || *c == 't' || *c == 'f' || *c == '"' || *c == '-' || (*c >= '0' && *c <= '9')) {
    const Content found = read_content();
    fail_here("invalid type: " + describe(found) + ", expected " + std::string(expecting));
  } else {
    fail_peek("expected value");
  }
  try {
    decode(ctx, *tag, rest);
  } catch (ReadFailure& f) {
    place(f);
    throw;
  }
}

std::size_t content_unit_enum(const Content& c, const std::vector<std::string_view>& names) {
  if (c.kind == Content::Kind::string) {
    const auto idx = find_name(names, c.s);
    if (!idx) throw_unknown_variant(c.s, names);
    return *idx;
  }
  if (c.kind == Content::Kind::map) {
    // The same two forms as in read_unit_enum(): the name alone, or a map with one key whose value
    // is null. The size test also keeps front() from running on an empty map.
    if (c.map.size() != 1) throw_invalid_value("map", "map with a single key");
    const auto& [key, value] = c.map.front();
    const auto idx = find_name(names, key);
    if (!idx) throw_unknown_variant(key, names);
    if (value.kind != Content::Kind::null) throw_invalid_type(describe(value), "unit");
    return *idx;
  }
  throw_invalid_type(describe(c), "string or map");
}

void content_record_impl(const Content& c, const RecordSpec& spec, void (*field)(void*, std::size_t, const Content&),
                         void* ctx, std::string_view too_long) {
  const std::size_t n = spec.fields.size();
  if (c.kind == Content::Kind::map) {
    std::vector<bool> seen(n, false);
    for (const auto& [key, value] : c.map) {
      const auto idx = find_field(spec, key);
      if (!idx) continue;
      if (seen[*idx]) in_field(key, [&] { throw_duplicate_field(key); });
      seen[*idx] = true;
      in_field(key, [&] { field(ctx, *idx, value); });
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && spec.fields[i].presence == Presence::required) {
        in_field(spec.fields[i].name, [&] { throw_missing_field(spec.fields[i].name); });
      }
    }
    return;
  }
  if (c.kind == Content::Kind::seq) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i < c.seq.size()) {
        in_field(spec.fields[i].name, [&] { field(ctx, i, c.seq[i]); });
      } else if (spec.fields[i].presence != Presence::defaulted) {
        in_field(spec.fields[i].name, [&] { throw_invalid_length(i, spec.array_expecting); });
      }
    }
    // Extra values are counted after the known ones were read, so a bad known value is reported
    // first. With two fields and three values the default text is "invalid length 3, expected 2
    // elements in sequence".
    if (c.seq.size() > n) {
      if (!too_long.empty()) throw_invalid_length(c.seq.size(), too_long);
      throw_invalid_length(c.seq.size(),
                           n == 1 ? std::string("1 element in sequence") : std::to_string(n) + " elements in sequence");
    }
    return;
  }
  throw_invalid_type(describe(c), spec.expecting);
}

// rest must not be the same object as c, because it is reset before c's fields are copied into it.
// Order and repeats of the other keys are kept for content_record() to check.
std::size_t content_tagged(const Content& c, std::string_view expecting, const std::vector<std::string_view>& tags,
                           Content& rest) {
  auto identifier = [&](const Content& v) {
    const std::string s = content_string(v, "variant identifier");
    const auto idx = find_name(tags, s);
    if (!idx) throw_unknown_variant(s, tags);
    return *idx;
  };
  if (c.kind == Content::Kind::map) {
    std::optional<std::size_t> tag;
    rest = Content{};
    rest.kind = Content::Kind::map;
    for (const auto& [key, value] : c.map) {
      if (key == "type") {
        if (tag) throw_duplicate_field("type");
        tag = identifier(value);
      } else {
        rest.map.emplace_back(key, value);
      }
    }
    if (!tag) throw_missing_field("type");
    return *tag;
  }
  if (c.kind == Content::Kind::seq) {
    if (c.seq.empty()) throw_missing_field("type");
    const std::size_t tag = identifier(c.seq.front());
    rest = Content{};
    rest.kind = Content::Kind::seq;
    // With the tag dropped, the remaining values line up with the variant's fields from index 0.
    rest.seq.assign(c.seq.begin() + 1, c.seq.end());
    return tag;
  }
  throw_invalid_type(describe(c), expecting);
}

}  // namespace velistra::storage::json
