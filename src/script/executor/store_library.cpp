/*
 * Serves scripts, macros, images and settings to the executor by asking the data folder's stores
 * on each call, with no copy kept between calls. An index that fails to load gives an empty list,
 * while a failed script, macro or image passes its error on. The environment builder joins this
 * library to the platform and a path policy that shuts out the data folder.
 */
#include "script/executor/store_library.h"

#include "core/png.h"

namespace velistra::script {
namespace {

class StoreLibrary final : public ScriptLibrary {
 public:
  explicit StoreLibrary(const storage::DataFolder& data) : data_(data) {}

  std::vector<NamedEntry> script_entries() override {
    std::vector<NamedEntry> out;
    if (auto index = data_.scripts().load_index())
      for (const auto& m : *index) out.push_back({m.id, m.name});
    return out;
  }
  Result<std::string> script_content(const std::string& id) override {
    auto script = data_.scripts().load_file(id);
    if (!script) return std::unexpected(script.error());
    return std::move(script->content);
  }
  std::vector<NamedEntry> macro_entries() override {
    std::vector<NamedEntry> out;
    if (auto index = data_.macros().load_index())
      for (const auto& m : *index) out.push_back({m.id, m.name});
    return out;
  }
  Result<storage::MacroData> macro(const std::string& id) override { return data_.macros().load_file(id); }
  Result<RgbaImage> template_image(std::string_view name, std::uint32_t max_width, std::uint32_t max_height) override {
    auto bytes = data_.images().read(name);
    if (!bytes) return std::unexpected(bytes.error());
    // The span only borrows the bytes, which stay alive until the decoder returns. The two limits
    // go to the decoder, so the image's size is judged there.
    return png_decode_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), max_width,
                           max_height);
  }
  double default_find_threshold() override {
    auto settings = data_.settings().load();
    // Settings that cannot be loaded give 0.85, so a search still has a threshold.
    return settings ? settings->find_image_threshold : 0.85;
  }

 private:
  const storage::DataFolder& data_;
};

}  // namespace

std::shared_ptr<ScriptLibrary> store_library(const storage::DataFolder& data) {
  return std::make_shared<StoreLibrary>(data);
}

ExecEnv make_exec_env(platform::Platform platform, const storage::DataFolder& data) {
  PathPolicy paths = default_path_policy();
  // Must come before the policy is moved into the environment. Without a root there is no folder
  // to deny.
  if (data.root()) paths.denied_roots.push_back(*data.root());
  // The values go by position, so a change in the order of ExecEnv's fields must be matched here.
  return ExecEnv{platform, store_library(data), {}, std::move(paths), {}, nullptr};
}

}  // namespace velistra::script
