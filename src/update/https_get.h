#pragma once
// HTTPS-only transfers of the update facility, on libcurl: the certificate
// is checked, redirects may lead only to https, and an HTTP error status
// fails the transfer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace velistra::update {

struct FetchOptions {
  std::string ca_file;  // empty: the system's certificate store
  std::chrono::seconds connect_timeout{30};
  std::chrono::seconds stall_timeout{60};  // under one byte a second for this long fails
  // A longer body (or an announced length above it) fails the transfer.
  std::uint64_t max_bytes = 256ull * 1024 * 1024;
};

struct DownloadEvent {
  enum Kind { Started, Progress, Finished };
  Kind kind = Started;
  std::optional<std::uint64_t> content_length;  // Started: what the server announced
  std::uint64_t chunk_length = 0;               // Progress
};
using ProgressSink = std::function<void(const DownloadEvent&)>;

// The page's form: {"event":"Started","contentLength":n|null},
// {"event":"Progress","chunkLength":n}, {"event":"Finished"}.
nlohmann::ordered_json progress_payload(const DownloadEvent& event);

// Fails with "the <what> must be an https URL: <url>" for any other scheme.
Status require_https(std::string_view url, std::string_view what);

// The body of `url`. With a sink: Started once the response begins, Progress
// for every chunk received, Finished when the body is complete. Failures read
// "<failure_prefix>: <reason>". The transfer gives up when the program is
// asked to end.
Result<std::string> https_get(const std::string& url, std::string_view failure_prefix, const FetchOptions& options,
                              const ProgressSink& progress = {});

}  // namespace velistra::update
