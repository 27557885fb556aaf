// The test host program end to end: recording through the simulated hook,
// saving relative to a window, playing back after the window moved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/temp_data_dir.h"

namespace {

using nlohmann::json;

// Runs the host over `lines` (the data folder is the test's) and gives its
// output lines.
std::vector<json> run_host(const velistra::storage::testing::TempDataDir& dir, const std::vector<json>& lines) {
  const auto in = dir.root() / "in.txt";
  const auto out = dir.root() / "out.txt";
  {
    std::ofstream f(in);
    for (const auto& l : lines) f << l.dump() << "\n";
  }
  // The host finds its data folder as the program does; only its own
  // environment names the test's folder.
  const std::string command = "XDG_CONFIG_HOME='" + (dir.root() / "config").string() + "' timeout 60 '" +
                              VELISTRA_COMMAND_HOST + "' < '" + in.string() + "' > '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<json> result;
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) result.push_back(json::parse(line));
  return result;
}

std::vector<json> replies(const std::vector<json>& output) {
  std::vector<json> r;
  for (const auto& l : output)
    if (!l.contains("event")) r.push_back(l);
  return r;
}

TEST(CommandHost, RecordsRelativeToTheWindowAndPlaysWhereItMoved) {
  velistra::storage::testing::TempDataDir dir;
  auto recorded = run_host(dir, {
                                    {{"host", "window"}, {"x", 100}, {"y", 50}},
                                    {{"host", "relative_coords"}, {"on", true}},
                                    {{"cmd", "start_recording"}},
                                    {{"host", "wait"}},
                                    {{"host", "input"}, {"type", "move"}, {"x", 130}, {"y", 70}},
                                    {{"host", "input"}, {"type", "key_down"}, {"vk", 65}},
                                    {{"host", "input"}, {"type", "key_up"}, {"vk", 65}},
                                    {{"cmd", "stop_recording"}, {"args", {{"name", "r"}}}},
                                    {{"cmd", "no_such_command"}},
                                });
  auto r = replies(recorded);
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[7], (json{{"err", "command no_such_command not found"}}));
  const json macro = r[8]["ok"];
  EXPECT_EQ(macro["coord_origin"], json::array({100, 50}));
  ASSERT_EQ(macro["events"].size(), 3u);
  EXPECT_EQ(macro["events"][0]["x"], 30);
  EXPECT_EQ(macro["events"][0]["y"], 20);
  EXPECT_EQ(macro["events"][1]["vk"], 65);

  auto played =
      run_host(dir, {
                        {{"host", "window"}, {"x", 200}, {"y", 30}},
                        {{"cmd", "start_playback"}, {"args", {{"id", macro["id"]}, {"speed", 100}, {"loopCount", 1}}}},
                        {{"host", "wait_idle"}},
                        {{"host", "synth_log"}},
                    });
  r = replies(played);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1], (json{{"ok", nullptr}}));
  EXPECT_EQ(r[3]["ok"][0], (json{{"move", {230, 50}}}));
  // The events of the run were written between the replies, in order.
  std::vector<std::string> events;
  for (const auto& l : played)
    if (l.contains("event")) events.push_back(l["event"]);
  EXPECT_EQ(events, (std::vector<std::string>{"playback_progress", "playback_progress", "playback_progress",
                                              "playback_stopped"}));
  for (const auto& l : played) {
    if (l.value("event", "") == "playback_stopped") {
      EXPECT_EQ(l["payload"], "r");
    }
  }
}

}  // namespace
