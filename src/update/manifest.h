#pragma once
// The update manifest that the endpoint serves:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64 of the .minisig file>"}}}
// notes and pub_date may be missing or null.
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velistra::update {

// This build's key under "platforms".
#if defined(_WIN32) && defined(__x86_64__)
inline constexpr std::string_view kPlatformKey = "windows-x86_64";
#elif defined(__x86_64__)
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kPlatformKey = "linux-aarch64";
#else
#error "no update platform key for this processor"
#endif

struct ManifestPackage {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<ManifestPackage> package;  // none: the release has nothing for `platform`
};

Result<UpdateManifest> parse_manifest(std::string_view text, std::string_view platform);

}  // namespace velistra::update
