#pragma once
// One declaration per record: its fields in file order, each with its key,
// its member, whether it may be missing and how its type is read and written.
// The record's reader (from text, or from an already parsed value) and its
// writer both walk that one list, so a key, its place and its rule are stated
// once. Tagged unions list their variants the same way.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/json/content.h"
#include "storage/json/reader.h"
#include "storage/json/writer.h"
#include "storage/schema/timestamp.h"

namespace velistra::storage::schema {

using json::Presence;

// How values of one type are read from text, read from a parsed value and
// written. A read that no record takes for the type stays empty.
template <class T>
struct Codec {
  std::function<T(json::Reader&)> read;
  std::function<T(const json::Content&)> from;
  std::function<void(json::Writer&, const T&)> write;
};

Codec<std::string> string();
Codec<std::uint16_t> u16();  // no read from a parsed value
Codec<std::uint32_t> u32();
Codec<std::uint64_t> u64();
Codec<std::int32_t> i32();
Codec<double> f64();
Codec<bool> boolean();
Codec<Timestamp> timestamp();
// [a, b]; read from text only.
Codec<std::pair<std::int32_t, std::int32_t>> i32_pair();

// null or the value.
template <class T>
Codec<std::optional<T>> optional(Codec<T> c) {
  Codec<std::optional<T>> out;
  if (c.read) {
    out.read = [read = c.read](json::Reader& r) -> std::optional<T> {
      if (r.read_null()) return std::nullopt;
      return read(r);
    };
  }
  if (c.from) {
    out.from = [from = c.from](const json::Content& v) -> std::optional<T> {
      if (v.kind == json::Content::Kind::null) return std::nullopt;
      return from(v);
    };
  }
  out.write = [write = c.write](json::Writer& w, const std::optional<T>& v) {
    if (v)
      write(w, *v);
    else
      w.null();
  };
  return out;
}

// An array of values; read from text only.
template <class T>
Codec<std::vector<T>> list(Codec<T> c) {
  Codec<std::vector<T>> out;
  out.read = [read = c.read](json::Reader& r) {
    std::vector<T> v;
    r.read_list([&] { v.push_back(read(r)); });
    return v;
  };
  out.write = [write = c.write](json::Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) write(w, e);
    w.end_array();
  };
  return out;
}

// A choice without data, written as its name: "name" or {"name": null} read.
// `names` are in the order of the enumerators.
template <class E>
Codec<E> unit_enum(const std::vector<std::string_view>& names) {
  return {[&names](json::Reader& r) { return static_cast<E>(r.read_unit_enum(names)); },
          [&names](const json::Content& v) { return static_cast<E>(json::content_unit_enum(v, names)); },
          [&names](json::Writer& w, const E& e) { w.string(names[static_cast<std::size_t>(e)]); }};
}

// One field of record R.
template <class R>
struct Field {
  template <class T>
  Field(std::string_view key, T R::*member, const Codec<T>& codec, Presence presence = Presence::required)
      : key(key), presence(presence) {
    if (codec.read) read = [member, read = codec.read](json::Reader& r, R& rec) { rec.*member = read(r); };
    if (codec.from) from = [member, from = codec.from](const json::Content& v, R& rec) { rec.*member = from(v); };
    write = [member, write = codec.write](json::Writer& w, const R& rec) { write(w, rec.*member); };
  }

  std::string_view key;
  Presence presence;
  std::function<void(json::Reader&, R&)> read;
  std::function<void(const json::Content&, R&)> from;
  std::function<void(json::Writer&, const R&)> write;
};

// A record: an object of its fields in order (or, read only, the array of
// their values). Fields missing from the text keep the value of R{}.
template <class R>
class Record {
 public:
  // `expecting` names the record in a wrong-type failure ("struct MacroData");
  // the array form's length failure says "<expecting> with <n> elements".
  Record(std::string_view expecting, std::vector<Field<R>> fields) : fields_(std::move(fields)) {
    const std::size_t n = fields_.size();
    array_expecting_ = std::string(expecting) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    spec_.expecting = expecting;
    spec_.array_expecting = array_expecting_;
    for (const auto& f : fields_) spec_.fields.push_back({f.key, f.presence});
  }
  // The spec points into the record, and codec() hands out its address.
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  R read(json::Reader& r) const {
    R rec{};
    r.read_record(spec_, [&](std::size_t i) { fields_[i].read(r, rec); });
    return rec;
  }

  // `too_long` as for json::content_record.
  R from(const json::Content& v, std::string_view too_long = {}) const {
    R rec{};
    json::content_record(
        v, spec_, [&](std::size_t i, const json::Content& f) { fields_[i].from(f, rec); }, too_long);
    return rec;
  }

  void write(json::Writer& w, const R& rec) const {
    w.begin_object();
    write_fields(w, rec);
    w.end_object();
  }

  // The keys and values alone, inside an object the caller opened.
  void write_fields(json::Writer& w, const R& rec) const {
    for (const auto& f : fields_) {
      w.key(f.key);
      f.write(w, rec);
    }
  }

  Codec<R> codec() const {
    return {[this](json::Reader& r) { return read(r); }, [this](const json::Content& v) { return from(v); },
            [this](json::Writer& w, const R& rec) { write(w, rec); }};
  }

 private:
  std::vector<Field<R>> fields_;
  std::string array_expecting_;
  json::RecordSpec spec_;
};

// One variant of a tagged union U (a struct whose `value` is a std::variant):
// its tag and the record of its fields.
template <class U>
struct Alternative {
  template <class V>
  Alternative(std::string_view tag, const Record<V>& record)
      : tag(tag),
        from([&record](const json::Content& rest) { return U(record.from(rest)); }),
        write_fields([&record](json::Writer& w, const U& u) { record.write_fields(w, std::get<V>(u.value)); }) {}

  std::string_view tag;
  std::function<U(const json::Content&)> from;
  std::function<void(json::Writer&, const U&)> write_fields;
};

// A union tagged by its "type" key, written {"type": tag, fields...}. The
// alternatives are listed in the order of U's variant.
template <class U>
class Tagged {
 public:
  Tagged(std::string_view expecting, std::vector<Alternative<U>> alternatives)
      : expecting_(expecting), alternatives_(std::move(alternatives)) {
    for (const auto& a : alternatives_) tags_.push_back(a.tag);
  }
  Tagged(const Tagged&) = delete;
  Tagged& operator=(const Tagged&) = delete;

  const std::vector<std::string_view>& tags() const { return tags_; }
  std::string_view expecting() const { return expecting_; }
  std::string_view tag_of(const U& u) const { return tags_[u.value.index()]; }

  U read(json::Reader& r) const {
    U out;
    r.read_tagged(expecting_, tags_,
                  [&](std::size_t tag, json::Content& rest) { out = alternatives_[tag].from(rest); });
    return out;
  }

  U from(const json::Content& v) const {
    json::Content rest;
    const std::size_t tag = json::content_tagged(v, expecting_, tags_, rest);
    return alternatives_[tag].from(rest);
  }

  void write(json::Writer& w, const U& u) const {
    w.begin_object();
    w.key("type");
    w.string(tag_of(u));
    alternatives_[u.value.index()].write_fields(w, u);
    w.end_object();
  }

  Codec<U> codec() const {
    return {[this](json::Reader& r) { return read(r); }, [this](const json::Content& v) { return from(v); },
            [this](json::Writer& w, const U& u) { write(w, u); }};
  }

 private:
  std::string_view expecting_;
  std::vector<Alternative<U>> alternatives_;
  std::vector<std::string_view> tags_;
};

// A read at the reader's position; a failure becomes an Error with its text.
template <class Reads>
auto read_at(const Reads& reads, json::Reader& r) {
  using T = decltype(reads.read(r));
  return json::catch_read<T>([&] { return reads.read(r); });
}

// A whole text: one value, then only whitespace.
template <class Reads>
auto read_text(const Reads& reads, std::string_view text) {
  using T = decltype(reads.read(std::declval<json::Reader&>()));
  return json::read_whole<T>(text, [&](json::Reader& r) { return reads.read(r); });
}

// The text of a value in a layout.
template <class T, class Writes>
std::string text_of(const Writes& writes, const T& value, json::Layout layout) {
  json::Writer w(layout);
  writes.write(w, value);
  return w.take();
}

}  // namespace velistra::storage::schema
