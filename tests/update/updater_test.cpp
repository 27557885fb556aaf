/*
 * Drives Updater against a live loopback HTTPS server with real certificates and signatures. The
 * fixture builds a folder, keys, a server and an installed executable; a test publishes a manifest
 * and package, builds an Updater from options() and calls check or download_and_install. Where an
 * install must fail, snapshot() is taken before and after to show that the executable and its
 * folder stayed the same. Other tests cover leftovers of earlier installs and the program ending
 * during a download.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "core/ending.h"

#include <nlohmann/json.hpp>

#include "support.h"
#include "update/updater.h"

namespace velistra::update {
namespace {

using namespace testing;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct UpdaterTest : ::testing::Test {
  // Declared first because members below write into this folder when they are built; members are
  // destroyed in reverse, so the folder goes last.
  TempDir dir;
  TestPki pki{dir.path()};
  SigningKey key{dir.path(), "release"};
  TlsServer server{pki.cert, pki.key};
  fs::path exe = dir.path() / "bin" / "velistra";
  fs::path package_file = dir.path() / "velistra-1.0.0";
  const std::string old_exe = fake_executable(5000, 7);
  const std::string package = fake_executable(100000, 8);

  void SetUp() override {
    // A proxy set in the developer's shell could otherwise receive the requests meant for
    // 127.0.0.1.
    for (const char* v : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
    fs::create_directories(exe.parent_path());
    write_file(exe, old_exe);
    fs::permissions(exe, fs::perms(0750));
    write_file(package_file, package);
  }

  UpdaterOptions options() {
    UpdaterOptions o;
    o.settings = {server.url("/latest.json"), key.public_base64()};
    o.current_version = "0.9.9";
    o.platform = "linux-x86_64";
    o.executable = exe;
    // The test authority signed the server's certificate, so without this file the connection
    // would be refused as untrusted.
    o.fetch.ca_file = pki.ca;
    return o;
  }

  void publish(const std::string& signature_file, Reply package_reply = {}) {
    server.set("/latest.json", {200, manifest_json("1.0.0", server.url("/pkg"), signature_file)});
    // An empty body stands for the normal package, so a caller can change just the framing or the
    // pace and leave the bytes to this line.
    if (package_reply.body.empty()) package_reply.body = package;
    server.set("/pkg", package_reply);
  }

  // The executable and its folder, to show that a failure changed nothing.
  std::string snapshot() const {
    struct stat st {};
    ::stat(exe.c_str(), &st);
    // The inode number shows a replaced file even when its bytes are the same, and the folder
    // listing shows a temporary file left behind.
    std::string out = read_file(exe) + "|" + std::to_string(st.st_ino);
    for (const auto& e : fs::directory_iterator(exe.parent_path())) out += "|" + e.path().filename().string();
    return out;
  }
};

TEST_F(UpdaterTest, CheckOffersOnlyANewerVersionForThisPlatform) {
  const std::string sig = key.sign(package_file);
  const std::string pkg = server.url("/pkg");
  // The trusted comment names version and platform, and the updater compares it with the manifest.
  // A case that expects an offer of 0.10.0 therefore needs a signature made for 0.10.0.
  auto signed_as = [&](const std::string& v) {
    return key.sign(package_file, false, "velistra " + v + " linux-x86_64");
  };
  nlohmann::json windows_only = nlohmann::json::parse(manifest_json("1.0.0", pkg, sig));
  // The Linux entry moves under another platform's key, so the manifest stays well formed but has
  // nothing for this one.
  windows_only["platforms"] = {{"windows-x86_64", windows_only["platforms"]["linux-x86_64"]}};
  nlohmann::json no_url = nlohmann::json::parse(manifest_json("1.0.0", pkg, sig));
  no_url["platforms"]["linux-x86_64"].erase("url");

  const struct {
    const char* name;
    int status;
    std::string manifest;
    std::string offered;  // empty: nothing offered
    std::string error;    // set: the check fails with this text
  } cases[] = {
      {"newer", 200, manifest_json("0.10.0", pkg, signed_as("0.10.0"), "Fixes", "2025-03-01T10:00:00Z"), "0.10.0", ""},
      {"pre-release of a newer one", 200, manifest_json("1.0.0-rc.1", pkg, signed_as("1.0.0-rc.1")), "1.0.0-rc.1", ""},
      // The manifest is not signed: a version it claims must be the signed one.
      {"an old release listed as a new one", 200, manifest_json("99.0.0", pkg, signed_as("0.1.0")), "",
       "the update signature does not vouch for velistra 99.0.0 on linux-x86_64: its trusted comment reads "
       "\"velistra 0.1.0 linux-x86_64\""},
      {"another platform's release", 200,
       manifest_json("1.0.0", pkg, key.sign(package_file, false, "velistra 1.0.0 linux-aarch64")), "",
       "the update signature does not vouch for velistra 1.0.0 on linux-x86_64: its trusted comment reads "
       "\"velistra 1.0.0 linux-aarch64\""},
      {"an endless manifest", 200, std::string(3 * 1024 * 1024, ' '), "",
       "the update check failed: the response is larger than 65536 bytes"},
      {"same", 200, manifest_json("0.9.9", pkg, sig), "", ""},
      {"older", 200, manifest_json("0.9.8", pkg, sig), "", ""},
      {"other platforms only", 200, windows_only.dump(), "", ""},
      {"garbage version", 200, manifest_json("garbage", pkg, sig), "",
       "the update manifest's version \"garbage\" is not a semantic version"},
      {"not JSON", 200, "<html>", "", "the update manifest is not valid JSON"},
      {"no url", 200, no_url.dump(), "", "the update manifest has no url text for linux-x86_64"},
      {"http package", 200, manifest_json("1.0.0", "http://127.0.0.1:1/pkg", sig), "",
       "the update package URL must be an https URL: http://127.0.0.1:1/pkg"},
      {"server error", 500, "", "", "the update check failed: The requested URL returned error: 500"},
  };
  Updater updater(options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("/latest.json", {c.status, c.manifest});
    auto offer = updater.check();
    if (!c.error.empty()) {
      ASSERT_FALSE(offer);
      EXPECT_EQ(offer.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(offer) << offer.error().message;
    // Two layers: the outer result says whether the check worked, the inner optional whether there
    // is something to offer. Same and older versions succeed with an empty inner value.
    ASSERT_EQ(offer->has_value(), !c.offered.empty());
    if (!*offer) continue;
    EXPECT_EQ((*offer)->version, c.offered);
    EXPECT_EQ((*offer)->url, pkg);
  }
  server.set("/latest.json", {200, manifest_json("0.10.0", pkg, signed_as("0.10.0"), "Fixes", "2025-03-01T10:00:00Z")});
  auto offer = updater.check();
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->notes, "Fixes");
  EXPECT_EQ((*offer)->pub_date, "2025-03-01T10:00:00Z");
}

TEST_F(UpdaterTest, AGoodSignatureInstallsWithProgressInOrder) {
  const struct {
    const char* name;
    bool legacy;
    Reply::Framing framing;
    std::string started;
  } cases[] = {
      {"prehashed, with a length", false, Reply::Length, R"({"event":"Started","contentLength":100000})"},
      {"legacy, with a length", true, Reply::Length, R"({"event":"Started","contentLength":100000})"},
      {"chunked, no length", false, Reply::Chunked, R"({"event":"Started","contentLength":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has installed the package, so the old file and its mode must be put back or
    // this round would prove nothing.
    write_file(exe, old_exe);
    fs::permissions(exe, fs::perms(0750));
    Reply r;
    r.framing = c.framing;
    publish(key.sign(package_file, c.legacy), r);

    std::vector<std::string> events;
    std::uint64_t received = 0;
    Updater updater(options());
    auto s = updater.download_and_install([&](const DownloadEvent& e) {
      events.push_back(progress_payload(e).dump());
      received += e.chunk_length;
    });
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(read_file(exe), package);
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0750));
    // Just the executable itself: no temporary file may stay beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(exe.parent_path()), fs::directory_iterator()), 1);

    // Started, two Progress and Finished make four.
    ASSERT_GE(events.size(), 4u);  // more than one chunk
    EXPECT_EQ(events.front(), c.started);
    EXPECT_EQ(events.back(), R"({"event":"Finished"})");
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
      EXPECT_THAT(events[i], StartsWith(R"({"event":"Progress","chunkLength":)"));
    EXPECT_EQ(received, package.size());
  }
}

TEST_F(UpdaterTest, EveryFailureLeavesTheExecutableUntouched) {
  SigningKey other(dir.path(), "other");
  // Lives outside the table because arrange only starts it; it must still be serving when
  // download_and_install runs later in the loop.
  std::unique_ptr<TlsServer> stranger;
  const std::string good = key.sign(package_file);
  auto alter_comment = [](std::string sig) {
    // 18 is the length of the searched text, so the x goes in right at the start of the comment's
    // wording. The signature lines stay as they were and no longer fit it.
    const auto at = sig.find("\ntrusted comment: ") + 18;
    sig.insert(at, "x");
    return sig;
  };
  std::string tampered = package;
  // One flipped bit keeps the size at 100000, so a length check cannot catch it and the signature
  // has to.
  tampered[tampered.size() / 2] ^= 1;
  const fs::path script = dir.path() / "script";
  write_file(script, "#!/bin/sh\necho not a program\n");

  const struct {
    const char* name;
    std::function<void(UpdaterOptions&)> arrange;
    std::string error;  // the failure's text starts with this
  } cases[] = {
      {"tampered package",
       [&](UpdaterOptions&) {
         publish(good, {200, tampered});
       },
       "the update package does not match its signature"},
      {"another key", [&](UpdaterOptions&) { publish(other.sign(package_file)); },
       "the update is signed with the key "},
      {"altered trusted comment", [&](UpdaterOptions&) { publish(alter_comment(good)); },
       "the trusted comment of the update signature has been altered"},
      {"truncated with a length",
       [&](UpdaterOptions&) {
         publish(good, {200, package, Reply::Length, 40000});
       },
       "the update download failed: transfer closed with 60000 bytes remaining to read"},
      {"truncated without a length",
       [&](UpdaterOptions&) {
         // With no length announced, the early close looks like a normal end of the body. The
         // 40000 bytes count as a full download and fail at the signature.
         publish(good, {200, package, Reply::UntilClose, 40000});
       },
       "the update package does not match its signature"},
      {"package not found",
       [&](UpdaterOptions&) {
         publish(good, {404, "gone"});
       },
       "the update download failed: The requested URL returned error: 404"},
      {"http endpoint",
       [&](UpdaterOptions& o) {
         publish(good);
         o.settings.endpoint = "http://127.0.0.1:" + std::to_string(server.port()) + "/latest.json";
       },
       "the update endpoint must be an https URL: http://127.0.0.1:"},
      {"untrusted server certificate",
       [&](UpdaterOptions& o) {
         stranger = std::make_unique<TlsServer>(pki.stranger_cert, pki.stranger_key);
         stranger->set("/latest.json", {200, manifest_json("1.0.0", stranger->url("/pkg"), good)});
         o.settings.endpoint = stranger->url("/latest.json");
       },
       "the update check failed: SSL certificate problem"},
      {"signed, but not a program",
       [&](UpdaterOptions&) {
         // The signature is genuine here, so the refusal has to come from looking at the file
         // itself.
         publish(key.sign(script), {200, read_file(script)});
       },
       "the update package is not a Linux executable"},
      {"signed, but for another processor",
       [&](UpdaterOptions&) {
         write_file(dir.path() / "arm", fake_executable(5000, 3, 183));
         // sign uses its default trusted comment, which names linux-x86_64, so the signature
         // vouches for the file and the machine number in its header is what gives it away.
         publish(key.sign(dir.path() / "arm"), {200, read_file(dir.path() / "arm")});
       },
       "the update package is not an executable for linux-x86_64 (ELF machine 183)"},
  };
  const std::string before = snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterOptions o = options();
    c.arrange(o);
    Updater updater(o);
    auto s = updater.download_and_install([](const DownloadEvent&) {});
    ASSERT_FALSE(s);
    // A prefix is compared because some messages go on with text that varies, such as a key or the
    // port.
    EXPECT_THAT(s.error().message, StartsWith(c.error));
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(UpdaterTest, HalfWrittenUpdatesOfAKilledInstallAreRemoved) {
  const fs::path stale = exe.parent_path() / ".velistra.update-Ab12Cd";
  const fs::path busy = exe.parent_path() / ".velistra.update-Busy01";
  write_file(stale, std::string(16 << 20, 'x'));
  write_file(busy, "being written");
  // flock belongs to the open file, not the process, so this lock also stands in the way of an
  // Updater in the same process that opens the file anew.
  const int held = ::open(busy.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as an install that is still writing holds it
  Updater updater(options());
  // Building the Updater is enough to clean up; no check or install has been called.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(busy));
  ::close(held);
}

TEST_F(UpdaterTest, TheProgramsEndCutsTheDownloadShortAndInstallsNothing) {
  // In a child: the end of the program cannot be taken back.
  Reply slow;
  // 100000 bytes make 13 pieces, about 2.6 seconds in all, so a request made 300 ms after the
  // start falls well inside the download.
  slow.pace = std::chrono::milliseconds(200);
  publish(key.sign(package_file), slow);
  const std::string before = snapshot();
  EXPECT_EXIT(
      {
        Updater updater(options());
        std::chrono::steady_clock::time_point asked;
        std::thread ender;
        auto s = updater.download_and_install([&](const DownloadEvent& e) {
          if (e.kind != DownloadEvent::Started) return;
          // The request comes from another thread so that this callback returns and the download
          // goes on until it is interrupted.
          ender = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            asked = std::chrono::steady_clock::now();
            request_program_end();
          });
        });
        const auto took = std::chrono::steady_clock::now() - asked;
        ender.join();
        std::fprintf(stderr, "ended %lld ms after the request: %s\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                     s ? "installed" : s.error().message.c_str());
        ::_exit(!s && took < std::chrono::milliseconds(500) && snapshot() == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "the update download failed: the program is ending");
}

}  // namespace
}  // namespace velistra::update
