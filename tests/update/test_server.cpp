// A signed release on a loopback HTTPS server, for tests that drive a real
// velistra through its update dialog.
//
//   update_test_server FOLDER [--version V] [--package FILE] [--notes TEXT] [--pace-ms N]
//
// Makes a certificate authority, a server certificate for 127.0.0.1 and a
// minisign key in FOLDER, signs the package (a copy of FILE, or a small file
// that passes for an executable) and serves /latest.json and /pkg. When it
// serves, FOLDER/updater.json holds the settings a velistra built with its
// tests takes from VELISTRA_UPDATE_TEST_SETTINGS, plus "port", "version" and
// "package" (the signed file), and the path of that file is printed on its
// own line. Runs until SIGTERM or SIGINT.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support.h"

namespace {

using namespace velistra::update::testing;

int usage() {
  std::fprintf(stderr,
               "usage: update_test_server FOLDER [--version V] [--package FILE] [--notes TEXT] [--pace-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const fs::path folder = fs::absolute(argv[1]);
  std::string version = "1.0.0", notes = "Test release", package_source;
  int pace_ms = 0;
  for (int i = 2; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[i + 1];
    if (flag == "--version")
      version = value;
    else if (flag == "--package")
      package_source = value;
    else if (flag == "--notes")
      notes = value;
    else if (flag == "--pace-ms")
      pace_ms = std::atoi(value.c_str());
    else
      return usage();
  }

  // Signals are taken by sigwait below, in every thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    fs::create_directories(folder);
    TestPki pki(folder);
    SigningKey key(folder, "release");
    const fs::path signed_file = folder / ("velistra-" + version);
    if (package_source.empty()) {
      write_file(signed_file, fake_executable(300000, 1));
    } else {
      fs::copy_file(package_source, signed_file, fs::copy_options::overwrite_existing);
    }
    fs::permissions(signed_file, fs::perms(0755));
    TlsServer server(pki.cert, pki.key);
    Reply pkg{200, read_file(signed_file)};
    pkg.pace = std::chrono::milliseconds(pace_ms);
    server.set("/pkg", pkg);
    server.set("/latest.json",
               {200, manifest_json(version, server.url("/pkg"),
                                   key.sign(signed_file, false, "velistra " + version + " linux-x86_64"), notes,
                                   "2025-03-01T10:00:00Z")});

    const nlohmann::ordered_json settings = {{"endpoint", server.url("/latest.json")},
                                             {"public_key", key.public_base64()},
                                             {"ca_file", pki.ca.string()},
                                             {"port", server.port()},
                                             {"version", version},
                                             {"package", signed_file.string()}};
    // Whoever waits for the file sees it whole.
    write_file(folder / "updater.json.tmp", settings.dump(2) + "\n");
    fs::rename(folder / "updater.json.tmp", folder / "updater.json");
    std::printf("%s\n", (folder / "updater.json").c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    fs::remove(folder / "updater.json");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "update_test_server: %s\n", e.what());
    return 1;
  }
  return 0;
}
