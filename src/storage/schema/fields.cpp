/*
 * Supplies the codecs for plain JSON values, from which the record declarations are put together.
 * Each function returns a fresh Codec that binds reader, parsed-value and writer calls in that
 * order and holds no state, so other files can call them while their own globals are being
 * initialized.
 */
#include "storage/schema/fields.h"

namespace velistra::storage::schema {

Codec<std::string> string() {
  return {[](json::Reader& r) { return r.read_string(); },
          [](const json::Content& v) { return json::content_string(v); },
          [](json::Writer& w, const std::string& s) { w.string(s); }};
}

Codec<std::uint16_t> u16() {
  // The nullptr leaves `from` empty; Field tests for that and leaves its own `from` empty as well.
  return {[](json::Reader& r) { return r.read_u16(); }, nullptr,
          [](json::Writer& w, const std::uint16_t& v) { w.u64(v); }};
}

Codec<std::uint32_t> u32() {
  return {[](json::Reader& r) { return r.read_u32(); }, [](const json::Content& v) { return json::content_u32(v); },
          [](json::Writer& w, const std::uint32_t& v) { w.u64(v); }};
}

Codec<std::uint64_t> u64() {
  return {[](json::Reader& r) { return r.read_u64(); }, [](const json::Content& v) { return json::content_u64(v); },
          [](json::Writer& w, const std::uint64_t& v) { w.u64(v); }};
}

// Written through i64, as a negative value would turn into a huge number in u64.
Codec<std::int32_t> i32() {
  return {[](json::Reader& r) { return r.read_i32(); }, [](const json::Content& v) { return json::content_i32(v); },
          [](json::Writer& w, const std::int32_t& v) { w.i64(v); }};
}

Codec<double> f64() {
  return {[](json::Reader& r) { return r.read_f64(); }, [](const json::Content& v) { return json::content_f64(v); },
          [](json::Writer& w, const double& v) { w.f64(v); }};
}

Codec<bool> boolean() {
  return {[](json::Reader& r) { return r.read_bool(); }, [](const json::Content& v) { return json::content_bool(v); },
          [](json::Writer& w, const bool& v) { w.boolean(v); }};
}

Codec<Timestamp> timestamp() {
  return {[](json::Reader& r) { return r.read_timestamp(); },
          [](const json::Content& v) { return json::content_timestamp(v); },
          [](json::Writer& w, const Timestamp& t) { w.string(format_rfc3339(t)); }};
}

// Written as a two-element array, so the pair (3, -4) becomes [3,-4]. Wrapped in optional(), it
// still has no read from a parsed value.
Codec<std::pair<std::int32_t, std::int32_t>> i32_pair() {
  return {[](json::Reader& r) { return r.read_i32_pair(); }, nullptr,
          [](json::Writer& w, const std::pair<std::int32_t, std::int32_t>& p) {
            w.begin_array();
            w.i64(p.first);
            w.i64(p.second);
            w.end_array();
          }};
}

}  // namespace velistra::storage::schema
