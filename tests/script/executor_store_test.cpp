// CALL, PLAY and FIND_IMAGE through the real stores of a temporary data folder.
#include <memory>

#include "executor_fixture.h"
#include "script/executor/store_library.h"
#include "storage/data_folder.h"

namespace velistra::script::testing {
namespace {

namespace sim = platform::sim;

// Runs CALL, PLAY and FIND_IMAGE against stores on disk. SetUp opens a data folder inside the
// fixture's temporary directory, builds the script library from it and gives the simulated desktop
// a 200 x 120 screen. Each test saves something through `data`, then lets the library find it,
// mostly through a script line whose outcome shows in the script's variables or the desktop's
// input log.
class StoreTest : public ExecFixture {
 protected:
  void SetUp() override {
    data = std::make_unique<storage::DataFolder>(dir / "config" / "velistra");
    env.library = store_library(*data);
    desk.set_screen_size({200, 120});
  }
  // Starts from the default settings, so the threshold is the only value that differs. It must
  // return void, because ASSERT_TRUE leaves the function without a value.
  void set_threshold(double t) {
    storage::AppSettings s = storage::default_settings();
    s.find_image_threshold = t;
    ASSERT_TRUE(data->settings().save(s).has_value());
  }

  std::unique_ptr<storage::DataFolder> data;
};

TEST_F(StoreTest, CallFindsAStoredScriptByNameInAnyCase) {
  storage::ScriptData s = storage::new_script_data("Helper", "SET from_helper 1");
  ASSERT_TRUE(data->scripts().save_file(s).has_value());
  ASSERT_TRUE(run("CALL helper").is_continue());
  // The called script shares the caller's variables, so what it sets is visible here.
  EXPECT_EQ(numbers.at("from_helper"), 1);
  EXPECT_EQ(run("CALL nobody"), ExecFlow::error("CALL: スクリプトが見つかりません: \"nobody\""));
}

TEST_F(StoreTest, PlayReplaysAStoredMacro) {
  storage::MacroData m = storage::new_macro_data("Clicks");
  m.events = {storage::MacroEvent::MouseMove{0, 3, 4}, storage::MacroEvent::MouseDown{10, storage::MouseButton::Right},
              storage::MacroEvent::MouseUp{10, storage::MouseButton::Right}, storage::MacroEvent::KeyDown{0, 0xBA}};
  ASSERT_TRUE(data->macros().save_file(m).has_value());
  ASSERT_TRUE(run("PLAY CLICKS").is_continue());
  const auto log = desk.synth_log();
  ASSERT_EQ(log.size(), 3u);  // the unnamed key plays nothing
  EXPECT_EQ(log[0].input, sim::SynthInput(sim::MoveTo{3, 4}));
  EXPECT_EQ(log[2].input, sim::SynthInput(sim::ButtonUp{platform::HookButton{platform::HookButton::Right, 0}}));
}

TEST_F(StoreTest, FindImageReadsTheTemplateAndTheSettingsThreshold) {
  RgbaImage t{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 255)};
  // Only the first channel varies: it rises by 12 per pixel and wraps at 256, so pixel 21 holds
  // 252 and pixel 22 holds 8.
  for (std::size_t i = 0; i < t.rgba.size(); i += 4) t.rgba[i] = static_cast<std::uint8_t>(i * 3);
  auto png = png_encode_rgba(t);
  ASSERT_TRUE(png.has_value());
  ASSERT_TRUE(data->images().save("ok", std::string(png->begin(), png->end())).has_value());
  desk.paint(40, 50, t);
  ASSERT_TRUE(run("FIND_IMAGE ok bx by").is_continue());  // no settings file: 0.85
  // The result is the centre of the match: 40 + 8 / 2 = 44 and 50 + 8 / 2 = 54.
  EXPECT_EQ(numbers.at("bx"), 44);
  EXPECT_EQ(numbers.at("by"), 54);
  // A changed setting takes effect without rebuilding the library. A miss is reported as -1 and
  // the script goes on.
  set_threshold(1.5);
  ASSERT_TRUE(run("FIND_IMAGE ok bx by").is_continue());
  EXPECT_EQ(numbers.at("bx"), -1);
  set_threshold(0.7);
  ASSERT_TRUE(run("FIND_IMAGE ok bx by").is_continue());
  EXPECT_EQ(numbers.at("bx"), 44);
}

TEST_F(StoreTest, ATemplateLargerThanTheScreenIsNotDecoded) {
  // The screen is 200 x 120.
  RgbaImage wide{201, 2, std::vector<std::uint8_t>(201 * 2 * 4, 255)};
  auto png = png_encode_rgba(wide);
  ASSERT_TRUE(png.has_value());
  ASSERT_TRUE(data->images().save("wide", std::string(png->begin(), png->end())).has_value());
  EXPECT_EQ(env.library->template_image("wide", 200, 120).error().message,
            "PNG画像のサイズ 201x2 が上限 200x120 を超えています");
  // The same image passes once the width limit is 201, so the refusal above came from the limits
  // passed in.
  ASSERT_TRUE(env.library->template_image("wide", 201, 120).has_value());
  // Within a script, the oversized template counts as not found and does not end the run.
  ASSERT_TRUE(run("FIND_IMAGE wide bx by").is_continue());
  EXPECT_EQ(numbers.at("bx"), -1);
  EXPECT_EQ(numbers.at("by"), -1);
}

}  // namespace
}  // namespace velistra::script::testing
