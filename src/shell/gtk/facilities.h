#pragma once
// What the shell's update, process and open operations call. The shell runs
// these off the main thread, one call at a time per operation; the program
// gives its own (update_facilities.h), and without one the stubs below answer.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace velistra::shell::gtk {

struct UpdateOffer {
  std::string version;
  std::optional<std::string> body;
  std::optional<std::string> date;
  // False where the program cannot replace itself (a package installed it).
  bool can_install = true;
};

class Facilities {
 public:
  virtual ~Facilities() = default;
  // None when nothing newer is offered.
  virtual Result<std::optional<UpdateOffer>> check_update() = 0;
  // Reports {"event":"Started","contentLength":n|null}, then {"event":"Progress",
  // "chunkLength":n} per chunk, then {"event":"Finished"}, before it returns.
  virtual Status download_and_install(const std::function<void(const nlohmann::ordered_json& progress)>& report) = 0;
  // Ends the program so that it starts again; fails, changing nothing, when
  // it cannot be started again.
  virtual Status restart() = 0;
  virtual Status open_url(const std::string& url) = 0;
};

// Nothing is offered; the rest is not available.
std::unique_ptr<Facilities> stub_facilities();

}  // namespace velistra::shell::gtk
