#include "script/executor/store_library.h"

#include "core/png.h"
#include "storage/image_store.h"
#include "storage/macro_store.h"
#include "storage/paths.h"
#include "storage/script_store.h"
#include "storage/settings_store.h"

namespace velistra::script {
namespace {

class StoreLibrary final : public ScriptLibrary {
 public:
  std::vector<NamedEntry> script_entries() override {
    std::vector<NamedEntry> out;
    if (auto index = storage::load_script_index())
      for (const auto& m : *index) out.push_back({m.id, m.name});
    return out;
  }
  Result<std::string> script_content(const std::string& id) override {
    auto script = storage::load_script_file(id);
    if (!script) return std::unexpected(script.error());
    return std::move(script->content);
  }
  std::vector<NamedEntry> macro_entries() override {
    std::vector<NamedEntry> out;
    if (auto index = storage::load_macro_index())
      for (const auto& m : *index) out.push_back({m.id, m.name});
    return out;
  }
  Result<storage::MacroData> macro(const std::string& id) override { return storage::load_macro_file(id); }
  Result<RgbaImage> template_image(std::string_view name, std::uint32_t max_width, std::uint32_t max_height) override {
    auto bytes = storage::read_template_image(name);
    if (!bytes) return std::unexpected(bytes.error());
    return png_decode_rgba(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), max_width,
                           max_height);
  }
  double default_find_threshold() override {
    auto settings = storage::load_settings();
    return settings ? settings->find_image_threshold : 0.85;
  }
};

}  // namespace

std::shared_ptr<ScriptLibrary> store_library() { return std::make_shared<StoreLibrary>(); }

ExecEnv make_exec_env(platform::Platform platform) {
  return ExecEnv{platform, store_library(), {}, std::nullopt, {}, nullptr};
}

}  // namespace velistra::script
