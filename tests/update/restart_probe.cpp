// The program the restart test updates and restarts, built twice: generation
// 1 installs the update it is offered and restarts; generation 2 reports
// how it was started and waits for its standard input to close.
// Arguments: work folder, endpoint, certificate authority, public key.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "update/process.h"
#include "update/updater.h"
#include "support/loopback.h"

namespace fs = std::filesystem;

namespace {

void report(const fs::path& work, const std::string& text) {
  { std::ofstream(work / "status.tmp") << text; }
  fs::rename(work / "status.tmp", work / "status");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velistra::update;
  if (argc != 5) return 2;
  const fs::path work = argv[1];
#if PROBE_GENERATION == 1
  auto launch = record_launch(argc, argv);
  if (!launch) return report(work, launch.error().message), 1;
  // A listening socket without close-on-exec, as a server library may leave it.
  std::uint16_t port = 0;
  if (velistra::loopback::listener(4, port, 0) < 0) return report(work, "no socket"), 1;
  std::ofstream(work / "port") << port;

  UpdaterOptions options;
  options.settings = {argv[2], argv[4]};
  options.current_version = "0.9.9";
  options.executable = launch->executable;
  options.fetch.ca_file = argv[3];
  Updater updater(options);
  if (auto s = updater.download_and_install({}); !s) return report(work, "install: " + s.error().message), 1;
  auto s = restart_process(*launch);
  report(work, "restart: " + s.error().message);
  return 1;
#else
  int port = 0;
  std::ifstream(work / "port") >> port;
  const bool bound = velistra::loopback::port_is_free(static_cast<std::uint16_t>(port));
  int inherited = 0;
  DIR* fds = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(fds)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && std::stoi(name) > 2 && std::stoi(name) != ::dirfd(fds)) ++inherited;
  }
  ::closedir(fds);
  report(work, "new bound=" + std::to_string(bound) + " inherited=" + std::to_string(inherited) +
                   " args=" + std::to_string(argc));
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
#endif
}
