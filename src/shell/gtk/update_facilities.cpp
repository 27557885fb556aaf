#include "shell/gtk/update_facilities.h"

namespace velistra::shell::gtk {

namespace {

class UpdateFacilities final : public Facilities {
 public:
  UpdateFacilities(update::UpdaterOptions options, update::LaunchRecord launch, std::function<void()> end)
      : updater_(std::move(options)), launch_(std::move(launch)), end_for_restart_(std::move(end)) {}

  Result<std::optional<UpdateOffer>> check_update() override {
    auto offer = updater_.check();
    if (!offer) return std::unexpected(offer.error());
    if (!*offer) return std::nullopt;
    return UpdateOffer{(*offer)->version, (*offer)->notes, (*offer)->pub_date, updater_.can_install()};
  }

  Status download_and_install(const std::function<void(const nlohmann::ordered_json&)>& report) override {
    return updater_.download_and_install([&](const update::DownloadEvent& e) { report(update::progress_payload(e)); });
  }

  Status restart() override {
    if (auto s = update::check_restartable(launch_); !s) return s;
    end_for_restart_();
    return {};
  }

  Status open_url(const std::string& url) override { return update::open_url(url); }

 private:
  update::Updater updater_;
  update::LaunchRecord launch_;
  std::function<void()> end_for_restart_;
};

}  // namespace

std::unique_ptr<Facilities> update_facilities(update::UpdaterOptions options, update::LaunchRecord launch,
                                              std::function<void()> end_for_restart) {
  return std::make_unique<UpdateFacilities>(std::move(options), std::move(launch), std::move(end_for_restart));
}

}  // namespace velistra::shell::gtk
