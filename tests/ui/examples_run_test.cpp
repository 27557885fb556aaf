// The script examples that people copy: the reference view's, the help's and the agents'
// reference (get_scr_reference). Each parses, and each that needs neither the screen nor the
// network runs on the simulated desktop without an error or a warning of its own making.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/tools.h"
#include "script/executor_fixture.h"

namespace velistra::script {
namespace {

namespace fs = std::filesystem;

struct Example {
  std::string where;
  std::string text;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// The agents' reference: the script under each "### " heading, each script of a fenced block
// (scripts there are parted by empty lines), and the "(例: …)" of the syntax lines.
std::vector<Example> reference_document_examples(const std::string& name, const std::string& doc) {
  std::vector<Example> out;
  const auto lines = lines_of(doc);
  const std::regex inline_example(R"(\(例: ([^)]+)\))");
  std::vector<std::string> script;
  std::string heading;
  bool fenced = false, collecting = false;
  const auto flush = [&] {
    if (!script.empty()) out.push_back({name + ": " + heading, joined(script)});
    script.clear();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "```") {
      flush();
      fenced = !fenced;
      collecting = fenced;
      continue;
    }
    if (!fenced && line.starts_with("#")) {
      flush();
      collecting = line.starts_with("### ");
      heading = line;
      continue;
    }
    if (line.empty()) {
      flush();
      collecting = fenced;
      continue;
    }
    if (collecting) {
      script.push_back(line);
      continue;
    }
    for (std::sregex_iterator m(line.begin(), line.end(), inline_example), end; m != end; ++m)
      out.push_back({name + ", line " + std::to_string(i + 1), (*m)[1].str()});
  }
  flush();
  return out;
}

std::vector<Example> ui_examples() {
  std::vector<Example> out;
  const auto reference = nlohmann::json::parse(read_text(fs::path(VELISTRA_UI_SRC) / "views/script/reference.examples.json"));
  for (const char* lang : {"en", "ja"})
    for (const auto& row : reference[lang])
      out.push_back({std::string("reference view (") + lang + "): " + row["cmd"].get<std::string>(),
                     row["example"].get<std::string>()});
  const auto help = nlohmann::json::parse(read_text(fs::path(VELISTRA_UI_SRC) / "dialogs/help/scrHelp.examples.json"));
  for (const auto& category : help)
    for (const auto& command : category["commands"])
      out.push_back({"help: " + command["descKey"].get<std::string>(), command["example"].get<std::string>()});
  return out;
}

void keywords_of(const CommandList& commands, std::set<std::string>& out) {
  for (const auto& command : commands) {
    out.insert(command_keyword(command));
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, cmd::Loop>) keywords_of(c.body, out);
          if constexpr (std::is_same_v<T, cmd::If>) keywords_of(c.then_body, out), keywords_of(c.else_body, out);
          if constexpr (std::is_same_v<T, cmd::Try>) keywords_of(c.body, out), keywords_of(c.catch_body, out);
        },
        command.variant());
  }
}

// What the examples may take as given: the names they use for windows, scripts and macros, a
// clipboard text, a prompt's answer, the string variables that a one-line example reads, and
// "/home/user" as the home folder (here the test's own folder, with a data.txt in it).
class ExampleRun : public testing::ExecFixture {
 public:
  ExampleRun() {
    for (const char* title : {"Chrome", "Text Editor", "テキストエディター", "メモ帳"}) desk.add_window({.title = title});
    desk.set_clipboard_text("hello world");
    desk.queue_prompt(std::string("Alice"));
    lib->add_script("sub_script", "WAIT 10");
    lib->add_macro("macro_name", storage::MacroData{});
    for (const char* name : {"text", "mytext", "myvar", "content"}) strings[name] = "hello world";
    std::ofstream(dir / "data.txt") << "some text";
  }

  // Empty when the example ran as written, else what went wrong.
  std::string run_example(std::string text) {
    for (std::size_t at; (at = text.find("/home/user/")) != std::string::npos;)
      text.replace(at, std::string("/home/user").size(), dir.generic_string());
    const ExecFlow flow = run(text);
    const std::string thrown = flow.kind == ExecFlow::Error ? flow.message : "";
    // An example of ERROR ends with the error it throws, and only with that.
    if (!thrown.empty() && !thrown_by_example(text, thrown)) return "failed: " + thrown;
    for (const auto& line : printed) {
      if (line.starts_with("[WARN]")) return "warned: " + line;
      if (numbers.contains(line) || strings.contains(line)) return "printed the variable's name: " + line;
    }
    return {};
  }

 private:
  static bool thrown_by_example(const std::string& text, const std::string& message) {
    for (const auto& line : lines_of(text)) {
      const auto start = line.find_first_not_of(' ');
      if (start != std::string::npos && line.compare(start, 6, "ERROR ") == 0 && line.substr(start + 6) == message)
        return true;
    }
    return false;
  }
};

// Commands that look at the screen or go to the network: parsed only.
const std::set<std::string> kNotRunHere = {"FIND_IMAGE", "WAIT_IMAGE", "GET_COLOR", "WAIT_COLOR",
                                           "OCR",        "HTTP_GET",   "HTTP_POST"};

std::vector<Example> all_examples() {
  auto out = ui_examples();
  for (auto& ex : reference_document_examples("get_scr_reference", mcp::scr_reference_text())) out.push_back(ex);
  for (auto& ex : reference_document_examples("the Windows build's get_scr_reference",
                                              read_text(fs::path(VELISTRA_MCP_GOLDEN) / "scr_reference_win32.md")))
    out.push_back(ex);
  return out;
}

TEST(ScriptExamples, TheAgentsReferenceYieldsItsExamples) {
  const auto found = reference_document_examples("doc", mcp::scr_reference_text());
  std::set<std::string> texts;
  for (const auto& ex : found) texts.insert(ex.text);
  EXPECT_TRUE(texts.contains("WAIT 500")) << "the syntax lines' (例: …) are examples too";
  EXPECT_TRUE(texts.contains("RANDOM n 1 10"));
  // The four headed examples and the two scripts of the fenced block, beside the inline ones.
  std::size_t scripts = 0;
  for (const auto& ex : found) scripts += ex.text.find('\n') != std::string::npos;
  EXPECT_EQ(scripts, 6u);
}

// Two notes of the agents' reference against what the language does: PRINT writes its text as
// written (a variable's name stays a name), and a file path ends at its first blank.
TEST(ScriptExamples, TheAgentsReferenceSaysWhatPrintAndFilePathsDo) {
  struct Run : ExampleRun {
    void TestBody() override {}
    std::vector<std::string> prints(const std::string& text) {
      EXPECT_TRUE(run(text).is_continue());
      return printed;
    }
  } world;
  ASSERT_EQ(world.prints("SET i 3\nPRINT i"), std::vector<std::string>{"i"});
  const auto split = parse_script("READ_FILE /home/user/My Files/a.txt v");
  ASSERT_TRUE(split);
  ASSERT_EQ(std::get<cmd::ReadFile>(split->front().variant()).path, "/home/user/My");
  for (const std::string& doc : {mcp::scr_reference_text(), read_text(fs::path(VELISTRA_MCP_GOLDEN) / "scr_reference_win32.md")}) {
    for (const auto& line : lines_of(doc)) {
      SCOPED_TRACE(line);
      if (line.starts_with("PRINT ")) {
        EXPECT_EQ(line.find("変数名>"), std::string::npos) << "PRINT takes no variable";
      }
      if (line.find("READ_FILE") != std::string::npos && line.find("パス") != std::string::npos) {
        EXPECT_EQ(line.find("行末まで"), std::string::npos) << "a path does not run to the end of the line";
      }
    }
  }
}

TEST(ScriptExamples, EveryExampleParsesAndThoseWithoutScreenOrNetworkRunAsWritten) {
  std::size_t ran = 0;
  for (const auto& ex : all_examples()) {
    SCOPED_TRACE(ex.where + ":\n" + ex.text);
    const auto parsed = parse_script(ex.text);
    if (!parsed) {
      ADD_FAILURE() << "does not parse: " << parsed.error().front().message;
      continue;
    }
    std::set<std::string> keywords;
    keywords_of(*parsed, keywords);
    if (std::ranges::any_of(keywords, [](const std::string& k) { return kNotRunHere.contains(k); })) continue;
    ++ran;
    // Each on a desktop of its own: one example's variables and windows are not the next one's.
    struct Run : ExampleRun {
      void TestBody() override {}
    } world;
    EXPECT_EQ(world.run_example(ex.text), "");
  }
  EXPECT_GT(ran, 60u) << "most examples need neither the screen nor the network";
}

}  // namespace
}  // namespace velistra::script
