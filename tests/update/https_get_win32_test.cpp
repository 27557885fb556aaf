// The update transfers over WinHTTP under Wine, against the HTTPS servers of
// tls_test_server.py (run_tls_test.sh starts it): the body with its
// progress, redirects only to https, the certificate checked against the
// system's store (the test's authority is added to this prefix's), the
// size cap, a short body, an HTTP error, a stall and the program's end.
#include <windows.h>
#include <wincrypt.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/ending.h"
#include "update/https_get.h"

namespace velistra::update {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file that cannot be opened reads as an empty string; SetUp relies on this and checks the
// result instead of the stream.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Before each test the fixture reads the servers' ports and adds the test authority to the root
// store. The tests then pick a server by port: trusted_ is the default, stranger_ has a
// certificate that must be refused, and plain_ speaks http.
class HttpsGetWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable holds the path of a JSON file, not the ports themselves. Skipping in SetUp also
    // keeps the test body from running.
    const char* info = std::getenv("VELISTRA_TLS_TEST_SERVER");
    if (!info) GTEST_SKIP() << "run through run_tls_test.sh";
    // With exceptions turned off, a missing or broken file gives a discarded value, which the
    // is_object check below catches.
    const auto doc = nlohmann::json::parse(read_file(info), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << info;
    trusted_ = doc["trusted"].get<int>();
    stranger_ = doc["stranger"].get<int>();
    plain_ = doc["plain"].get<int>();
    // The prefix trusts the test's authority, as a machine trusts a release's.
    const std::string der = read_file("Z:" + doc["ca_der"].get<std::string>());
    ASSERT_FALSE(der.empty());
    // The store takes the certificate in DER form. Its path in the JSON is a Unix path, and Wine
    // shows the Unix root as drive Z:, hence the prefix used to read it.
    ASSERT_TRUE(::CertAddEncodedCertificateToSystemStoreW(L"Root", reinterpret_cast<const BYTE*>(der.data()),
                                                          static_cast<DWORD>(der.size())));
  }
  // Port 0 stands for the trusted server, so url("/ok") goes there and url("/ok", stranger_) to
  // the other one.
  std::string url(const char* path, int port = 0) const {
    return "https://localhost:" + std::to_string(port ? port : trusted_) + path;
  }
  // This has to equal what the server sends. Byte i is i % 251, so the pattern does not line up
  // with power-of-two buffers: byte 4096 is 80, not 0. A buffer of that size lost or repeated
  // would therefore show in the comparison.
  static std::string body() {
    std::string b(100000, '\0');
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i % 251);
    return b;
  }
  int trusted_ = 0, stranger_ = 0, plain_ = 0;
};

TEST_F(HttpsGetWin32, TheBodyComesWithItsProgressAlsoThroughAnHttpsRedirect) {
  for (const char* path : {"/ok", "/chunked", "/to-https"}) {
    SCOPED_TRACE(path);
    std::vector<DownloadEvent> events;
    auto got = https_get(url(path), "the update download failed", FetchOptions{},
                         [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, body());
    // The least possible is Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Started);
    // A chunked response carries no Content-Length, so its total is unknown when the download
    // starts. The redirected path must report the length of the final body.
    EXPECT_EQ(events.front().content_length,
              std::string_view(path) == "/chunked" ? std::nullopt : std::optional<std::uint64_t>(100000));
    EXPECT_EQ(events.back().kind, DownloadEvent::Finished);
    std::uint64_t total = 0;
    // Lengths are summed from Progress events alone, so the total must match the body whatever the
    // chunk sizes are.
    for (const auto& e : events) total += e.kind == DownloadEvent::Progress ? e.chunk_length : 0;
    EXPECT_EQ(total, 100000u);
  }
}

TEST_F(HttpsGetWin32, EachBrokenRuleFailsTheTransfer) {
  // A row gives the address, the limits and the expected failure. The stall limit is 10 seconds
  // unless a row sets its own, as the stalled body does to keep the test short.
  struct Case {
    const char* name;
    std::string address;
    std::uint64_t max_bytes;
    std::string error;  // its start; for the certificate, a word in it
    std::chrono::seconds stall{10};
  };
  // The same address serves twice: asked for directly, and as the target /to-http redirects to,
  // which the error must name.
  const std::string plain = "http://localhost:" + std::to_string(plain_) + "/ok";
  const Case cases[] = {
      {"a plain http address", plain, 1 << 30,
       "the update download failed: the address must be an https URL: " + plain},
      {"a redirect to plain http", url("/to-http"), 1 << 30,
       "the update download failed: the redirect target must be an https URL: " + plain},
      {"a certificate nobody vouches for", url("/ok", stranger_), 1 << 30, "certificate"},
      {"more than the cap, announced", url("/big"), 1 << 20,
       "the update download failed: the response is larger than 1048576 bytes"},
      {"more than the cap, unannounced", url("/chunked"), 50000,
       "the update download failed: the response is larger than 50000 bytes"},
      {"fewer bytes than announced", url("/short"), 1 << 30, "the update download failed: "},
      {"an HTTP error", url("/missing"), 1 << 30, "the update download failed: the server answered HTTP 404"},
      {"a body that stalls", url("/slow"), 1 << 30, "the update download failed: the server did not answer in time",
       std::chrono::seconds(2)},
  };
  // The two cap rows differ in when the excess can be noticed. /big announces its size, while
  // /chunked announces none, so its 100000 bytes pass the cap of 50000 only as they are counted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FetchOptions options;
    options.max_bytes = c.max_bytes;
    options.stall_timeout = c.stall;
    const auto began = std::chrono::steady_clock::now();
    auto got = https_get(c.address, "the update download failed", options);
    // The margin is 3 seconds over the row's stall limit, so the stalled body must fail within 5
    // seconds and the other rows within 13.
    EXPECT_LT(std::chrono::steady_clock::now() - began, c.stall + std::chrono::seconds(3));
    ASSERT_FALSE(got);
    // The word "certificate" doubles as the marker for a looser match, since the rest of that
    // message is not fixed here.
    if (c.error == "certificate")
      EXPECT_THAT(got.error().message, AllOf(StartsWith("the update download failed: "), HasSubstr(c.error)));
    else
      EXPECT_THAT(got.error().message, StartsWith(c.error));
  }
}

// In a child: the end of the program cannot be taken back.
TEST_F(HttpsGetWin32, TheProgramsEndCutsAStalledTransferShort) {
  // The child asks for the program's end after half a second, while /slow is stalling. It exits
  // with 0 only if the transfer failed, with exactly this message, in under 5 seconds; otherwise
  // it exits with 1. On Windows googletest starts the child as a new process that runs the
  // fixture's SetUp again. The empty pattern accepts any error output.
  EXPECT_EXIT(
      {
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          request_program_end();
        }).detach();
        const auto began = std::chrono::steady_clock::now();
        auto got = https_get(url("/slow"), "the update download failed", FetchOptions{});
        const bool prompt = std::chrono::steady_clock::now() - began < std::chrono::seconds(5);
        std::exit(!got && got.error().message == "the update download failed: the program is ending" && prompt ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velistra::update
