/*
 * Finds a newer version through the manifest at the endpoint and installs it. A check fetches the
 * manifest, compares versions and verifies the signature's trusted comment, all without
 * downloading the package. An install runs that check again, downloads the package, and verifies
 * its signature and its platform before it is written over the executable or, on Windows, handed
 * to an installer. A failed step returns its error at once and the later steps do not run. Outside
 * Windows, leftovers of interrupted installs are swept both at construction and before each
 * download.
 */
#include "update/updater.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/ending.h"
#include "update/build_settings.h"
#ifdef _WIN32
#include "update/hand_over.h"
#else
#include "update/install.h"
#endif
#include "update/minisign.h"
#include "update/package_check.h"
#include "update/semver.h"

namespace velistra::update {

namespace {

// A manifest is a few hundred bytes; an endless one must not fill the memory.
constexpr std::uint64_t kMaxManifestBytes = 64 * 1024;

// The signed words "velistra <version> <platform>" at the start of the
// trusted comment bind the manifest's claims to the release key.
Status vouches_for(std::string_view comment, std::string_view version, std::string_view platform) {
  // Takes up to three words separated by spaces or tabs; text after the third is ignored.
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < comment.size() && words.size() < 3;) {
    const std::size_t start = comment.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    // Without a separator after the word the search gives npos, which min turns into the end of
    // the comment.
    const std::size_t end = std::min(comment.find_first_of(" \t", start), comment.size());
    words.push_back(comment.substr(start, end - start));
    at = end;
  }
  // Versions must match as text: a manifest saying "v1.2.0" is not vouched for by a comment saying
  // "1.2.0", though both parse to the same version.
  if (words.size() == 3 && words[0] == "velistra" && words[1] == version && words[2] == platform) return {};
  return fail(fmt::format("the update signature does not vouch for velistra {} on {}: its trusted comment reads \"{}\"",
                          version, platform, comment));
}

}  // namespace

UpdaterSettings build_updater_settings() { return {build::kEndpoint, build::kPublicKey}; }

std::string program_version() { return build::kProgramVersion; }

Status apply_test_settings(UpdaterOptions& options) {
  const char* file = std::getenv("VELISTRA_UPDATE_TEST_SETTINGS");
  // Unset and empty both mean that no test settings are wanted. Once a file is named, a build
  // without the hook reports a failure and leaves `options` alone.
  if (!file || !*file) return {};
#ifndef VELISTRA_UPDATE_TEST_HOOK
  (void)options;
  return fail("VELISTRA_UPDATE_TEST_SETTINGS is ignored: this build has no tests");
#else
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  // Gives null for a missing field, for one that is not a string, and for a document that is not
  // an object, which includes one that did not parse. The pointers lead into `doc`.
  const auto field = [&](const char* key) -> const nlohmann::json* {
    if (!doc.is_object()) return nullptr;
    const auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? &*it : nullptr;
  };
  const auto *endpoint = field("endpoint"), *key = field("public_key"), *ca = field("ca_file");
  if (!in || !endpoint || !key || !ca)
    return fail(fmt::format("the update test settings {} need the texts endpoint, public_key and ca_file", file));
  // Reached only when all three texts are there, so the options are not left half changed.
  options.settings = {endpoint->get<std::string>(), key->get<std::string>()};
  options.fetch.ca_file = ca->get<std::string>();
  return {};
#endif
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {
#ifndef _WIN32
  // What an install killed midway left beside the executable.
  if (!options_.executable.empty()) remove_stale_updates(options_.executable);
#endif
}

Result<std::optional<UpdateOffer>> Updater::check() const {
  if (auto s = require_https(options_.settings.endpoint, "update endpoint"); !s) return std::unexpected(s.error());
  FetchOptions fetch = options_.fetch;
  // Lowers the limit only for this fetch, on a copy; a smaller limit set by the caller stands. The
  // package download uses the options unchanged.
  fetch.max_bytes = std::min<std::uint64_t>(fetch.max_bytes, kMaxManifestBytes);
  auto text = https_get(options_.settings.endpoint, "the update check failed", fetch);
  if (!text) return std::unexpected(text.error());
  auto manifest = parse_manifest(*text, options_.platform);
  if (!manifest) return std::unexpected(manifest.error());

  auto offered = parse_semver(manifest->version);
  // The parser's message begins with the quoted version, which completes this sentence.
  if (!offered) return fail(fmt::format("the update manifest's version {}", offered.error().message));
  auto current = parse_semver(options_.current_version);
  if (!current) return std::unexpected(current.error());
  // An equal or older version gives no offer, and neither does a release without a package for
  // this platform. Both are successful results with an empty value, distinct from a failed check.
  if (compare(*offered, *current) <= 0 || !manifest->package) return std::nullopt;

  if (auto s = require_https(manifest->package->url, "update package URL"); !s) return std::unexpected(s.error());
  auto sig = parse_signature(manifest->package->signature);
  if (!sig) return std::unexpected(sig.error());
  auto key = parse_public_key(options_.settings.public_key);
  if (!key) return std::unexpected(key.error());
  // The comment must be verified before its words are relied on. The words then tie the signature
  // to the manifest's version and platform; without that, a manifest could put a higher version
  // number on an older package that is correctly signed.
  if (auto s = verify_trusted_comment(*key, *sig); !s) return std::unexpected(s.error());
  if (auto s = vouches_for(sig->trusted_comment, manifest->version, options_.platform); !s)
    return std::unexpected(s.error());
  return UpdateOffer{manifest->version, manifest->notes, manifest->pub_date, manifest->package->url,
                     manifest->package->signature};
}

bool Updater::can_install() const {
#ifdef _WIN32
  return true;  // the installer installs for this user alone
#else
  // Renaming changes the directory, so its write permission counts and not the executable's own.
  // AT_EACCESS asks for the effective user, whose rights the install will use.
  if (options_.executable.empty()) return false;
  // The new file is written beside the old one and renamed over it.
  return ::faccessat(AT_FDCWD, options_.executable.parent_path().c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

Status Updater::download_and_install(const ProgressSink& progress) {
  // Installs on the same mutex run one after another; a later caller waits here and then makes its
  // own check.
  std::lock_guard lock(install_);
#ifndef _WIN32
  if (options_.executable.empty()) return fail("the program's own executable is not known");
#endif
  if (!can_install())
    return fail(
        fmt::format("the update cannot be installed: {} is not writable; update velistra through the "
                    "package manager that installed it",
                    options_.executable.parent_path().string()));
  // Parsed before any network use, so an unusable key fails at once.
  auto key = parse_public_key(options_.settings.public_key);
  if (!key) return std::unexpected(key.error());
  // The offer is fetched anew instead of being taken from the caller, so the version comparison
  // and the comment check hold for the very package downloaded below.
  auto offer = check();
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return fail("no newer version is offered");
  auto signature = parse_signature((*offer)->signature);
  if (!signature) return std::unexpected(signature.error());

#ifndef _WIN32
  // Catches what has been left since construction.
  remove_stale_updates(options_.executable);
#endif
  auto package = https_get((*offer)->url, "the update download failed", options_.fetch, progress);
  if (!package) return std::unexpected(package.error());
  // The signature covers the whole package, so it is checked before the headers are read. The
  // platform test still matters afterwards: a correctly signed package may be built for another
  // system.
  if (auto s = verify(*key, *signature, *package); !s) return s;
  if (auto s = check_package_runs_here(*package, options_.platform); !s) return s;
  // The download may take long, and the program may have begun to end meanwhile.
  if (program_ending()) return fail("the update was not installed: the program is ending");
#ifdef _WIN32
  auto started = start_passive_installer(*package, (*offer)->version);
  if (!started) return std::unexpected(started.error());
  return {};
#else
  // The running process keeps executing the old file's contents after the rename; the new ones
  // take effect at the next start.
  return install_executable(options_.executable, *package);
#endif
}

}  // namespace velistra::update
