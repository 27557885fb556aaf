#pragma once
// The update facility: asks the endpoint's manifest whether a newer version
// is offered, downloads its package with progress, verifies the package's
// minisign signature and only then replaces the executable.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/error.h"
#include "update/https_get.h"
#include "update/manifest.h"

namespace velistra::update {

struct UpdaterSettings {
  std::string endpoint;    // https, its path ends in "/latest.json"
  std::string public_key;  // Base64 of a minisign public-key file
};

// The values this build was configured with.
UpdaterSettings build_updater_settings();
// This build's version ("0.9.9").
std::string program_version();

struct UpdaterOptions;

// Tests point a build that has its tests at an update server of their own:
// the JSON file named by VELISTRA_UPDATE_TEST_SETTINGS gives "endpoint",
// "public_key" and "ca_file". Does nothing when the variable is unset; a
// build without its tests refuses it.
Status apply_test_settings(UpdaterOptions& options);

struct UpdaterOptions {
  UpdaterSettings settings = build_updater_settings();
  std::string current_version = program_version();
  std::string platform{kPlatformKey};
  std::filesystem::path executable;  // what an install replaces
  FetchOptions fetch;
};

struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // None when the manifest offers no version newer than this one for this
  // platform. The manifest is not signed: what it says of the version and
  // the platform counts only when the signature's trusted comment says the
  // same ("velistra <version> <platform>").
  Result<std::optional<UpdateOffer>> check() const;

  // Whether this user may replace the executable: not where a package put it
  // in a folder only the system writes (then the package manager updates it).
  bool can_install() const;

  // Checks again, downloads the offered package (reporting Started, Progress
  // and Finished), verifies it and installs it over the executable. Any
  // failure leaves the executable as it was. Nothing is installed once the
  // program was asked to end. On Windows the package is the installer: it is
  // started in its passive mode (hand_over.h), and the program must end.
  Status download_and_install(const ProgressSink& progress);

 private:
  UpdaterOptions options_;
  std::mutex install_;
};

}  // namespace velistra::update
