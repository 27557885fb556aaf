#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "script/parser/parser.h"

namespace velistra::script {
namespace {

// The keywords of the commands a text parses to, blocks' bodies included.
void collect(const CommandList& commands, std::set<std::string>& out) {
  for (const auto& command : commands) {
    out.insert(command_keyword(command));
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, cmd::Loop>) collect(c.body, out);
          if constexpr (std::is_same_v<T, cmd::If>) collect(c.then_body, out), collect(c.else_body, out);
          if constexpr (std::is_same_v<T, cmd::Try>) collect(c.body, out), collect(c.catch_body, out);
        },
        command.variant());
  }
}

std::set<std::string> keywords_of(const std::string& text) {
  const auto parsed = parse_script(text);
  std::set<std::string> out;
  if (parsed) collect(*parsed, out);
  return out;
}

nlohmann::json language_table() {
  std::ifstream in(VELISTRA_LANGUAGE_TABLE);
  return nlohmann::json::parse(in);
}

// Each example the table shows for a command parses to that command: the keyword list, the
// readers' dispatch and the kinds' order agree with the table, and every row is reached.
TEST(LanguageTable, EveryRowsExamplesParseToItsCommand) {
  const auto table = language_table();
  std::set<std::string> reached;
  for (const auto& category : table["help"]) {
    for (const auto& ex : category["examples"]) {
      const auto keyword = ex["keyword"].get<std::string>();
      const auto found = keywords_of(ex["example"].get<std::string>());
      EXPECT_TRUE(found.contains(keyword)) << "help example " << ex["key"] << " does not parse to " << keyword;
      reached.insert(keyword);
    }
  }
  for (const auto& row : table["reference"]["rows"]) {
    std::set<std::string> found;
    for (const auto& lang : {"ja", "en"}) {
      const auto& example = row["example"];
      found.merge(keywords_of(example.is_string() ? example.get<std::string>() : example[lang].get<std::string>()));
    }
    // A row of several commands shows some of them; each shown is reached.
    const auto first = row["keywords"][0].get<std::string>();
    EXPECT_TRUE(found.contains(first)) << "the reference row " << row["syntax"] << " does not parse to " << first;
    for (const auto& keyword : row["keywords"])
      if (found.contains(keyword.get<std::string>())) reached.insert(keyword.get<std::string>());
  }
  for (const auto& row : table["commands"])
    EXPECT_TRUE(reached.contains(row["keyword"].get<std::string>())) << row["keyword"] << " has no example";
}

}  // namespace
}  // namespace velistra::script
