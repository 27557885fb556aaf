/*
 * Stands in when the shell is given no facilities: the update check succeeds with no offer, and
 * the other operations fail with the not-available text.
 */
#include "shell/gtk/facilities.h"

#include "shell/access.h"

namespace velistra::shell::gtk {

namespace {

class StubFacilities final : public Facilities {
 public:
  Result<std::optional<UpdateOffer>> check_update() override { return std::nullopt; }
  Status download_and_install(const std::function<void(const nlohmann::ordered_json&)>&) override {
    // The report function is never called, so no progress precedes the failure.
    return fail(not_available_text("updater:download-and-install"));
  }
  Status restart() override { return fail(not_available_text("process:restart")); }
  Status open_url(const std::string&) override { return fail(not_available_text("shell:open")); }
};

}  // namespace

std::unique_ptr<Facilities> stub_facilities() { return std::make_unique<StubFacilities>(); }

}  // namespace velistra::shell::gtk
