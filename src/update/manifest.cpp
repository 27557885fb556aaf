/*
 * Turns the manifest's JSON text into an `UpdateManifest`, keeping just the package entry of the
 * platform asked for. One helper reads fields that may be absent, the other those that must hold
 * non-empty text. The first field that fails ends the parse with its error, so the caller gets
 * either a checked manifest or a message, not a half-filled one.
 */
#include "update/manifest.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace velistra::update {

namespace {

using nlohmann::json;

Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const auto it = object.find(key);
  // Null counts as missing. An empty string does not: it comes back as present but empty text.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fail(fmt::format("the update manifest's {} is not a text", key));
  return it->get<std::string>();
}

// `where` ends the message and is either empty or " for <platform>", as in "the update manifest
// has no url text for linux-x86_64".
Result<std::string> required_text(const json& object, const std::string& where, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return fail(fmt::format("the update manifest has no {} text{}", key, where));
  return it->get<std::string>();
}

}  // namespace

Result<UpdateManifest> parse_manifest(std::string_view text, std::string_view platform) {
  // The last argument turns exceptions off; bad syntax then yields a discarded value.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) return fail("the update manifest is not valid JSON");
  if (!doc.is_object()) return fail("the update manifest is not a JSON object");

  UpdateManifest m;
  auto version = required_text(doc, "", "version");
  if (!version) return std::unexpected(version.error());
  m.version = std::move(*version);
  auto notes = optional_text(doc, "notes");
  if (!notes) return std::unexpected(notes.error());
  m.notes = std::move(*notes);
  auto date = optional_text(doc, "pub_date");
  if (!date) return std::unexpected(date.error());
  m.pub_date = std::move(*date);

  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail("the update manifest has no platforms object");
  const auto entry = platforms->find(std::string(platform));
  // A platform without an entry is no error: `package` stays empty and the caller decides what
  // that means. An entry that exists must be complete.
  if (entry == platforms->end()) return m;
  const std::string where = fmt::format(" for {}", platform);
  if (!entry->is_object()) return fail(fmt::format("the update manifest's entry{} is not an object", where));
  auto url = required_text(*entry, where, "url");
  if (!url) return std::unexpected(url.error());
  auto signature = required_text(*entry, where, "signature");
  if (!signature) return std::unexpected(signature.error());
  m.package = ManifestPackage{std::move(*url), std::move(*signature)};
  return m;
}

}  // namespace velistra::update
