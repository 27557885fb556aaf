/*
 * Checks that the script examples kept as JSON beside the UI sources are accepted by the script
 * parser. The test lists the example files, walks each document for its example texts and parses
 * them one by one, reporting a failure with the file name and the JSON path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "script/parser/parser.h"

namespace velistra::script {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string where;  // JSON path inside its file
  std::string text;
};

// Every string under a key "example" (or every string of an array under it), with its path.
void collect(const nlohmann::json& node, const std::string& where, std::vector<Example>& out) {
  if (node.is_object()) {
    for (const auto& [key, value] : node.items()) {
      const std::string path = where + "/" + key;
      if (key == "example" && value.is_string()) {
        out.push_back({path, value.get<std::string>()});
      } else if (key == "example" && value.is_array()) {
        // The index counts skipped elements too, so the path matches the file: ["a", 1, "b"] gives
        // /example/0 and /example/2.
        for (std::size_t i = 0; i < value.size(); ++i)
          if (value[i].is_string()) out.push_back({path + "/" + std::to_string(i), value[i].get<std::string>()});
      } else {
        // An "example" that is an object also lands here and is searched further; a number or null
        // adds nothing.
        collect(value, path, out);
      }
    }
  } else if (node.is_array()) {
    for (std::size_t i = 0; i < node.size(); ++i) collect(node[i], where + "/" + std::to_string(i), out);
  }
}

std::vector<fs::path> example_files() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(VELISTRA_UI_SRC)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(".examples.json")) files.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps the order of failures stable.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(UiExamples, EveryExampleShownInTheUiParses) {
  const auto files = example_files();
  ASSERT_FALSE(files.empty()) << "no *.examples.json under " << VELISTRA_UI_SRC;
  bool reference_seen = false;
  for (const auto& file : files) {
    const std::string name = fs::relative(file, VELISTRA_UI_SRC).string();
    reference_seen |= name == "views/script/reference.examples.json";
    std::ifstream in(file);
    // With exceptions off, malformed JSON comes back as a discarded value, which the next line
    // turns into a failure that ends the test.
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << name << " is not valid JSON";
    std::vector<Example> examples;
    collect(doc, "", examples);
    // A file whose examples are under another key would otherwise pass unchecked.
    EXPECT_FALSE(examples.empty()) << name << " holds no \"example\" texts";
    for (const auto& ex : examples) {
      const auto parsed = parse_script(ex.text);
      if (parsed) continue;
      std::string lines;
      for (const auto& line : format_parse_error_lines(parsed.error())) lines += "\n  " + line;
      // Not fatal, so one run reports every example that fails in the files it reaches.
      ADD_FAILURE() << name << ex.where << ":\n" << ex.text << lines;
    }
  }
  // Fails if that file is moved or renamed, even while other example files still pass.
  EXPECT_TRUE(reference_seen) << "the script reference's examples were not found";
}

}  // namespace
}  // namespace velistra::script
