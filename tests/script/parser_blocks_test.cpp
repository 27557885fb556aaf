/*
 * Checks how the parser turns lines into nested command lists and which errors it reports, with
 * their order and line numbers. Each test passes a whole script through errors_of or commands_of,
 * which unwrap the one result that holds either the commands or the errors. Expected trees and
 * error lists are written out and compared as a whole, so an extra error fails a test just as a
 * missing one does. Lines count from 1, and a missing terminator is reported at the line that
 * opened the block.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/parser/parser.h"

namespace velistra::script {
namespace {

using platform::HookKey;

// Gives an empty list for a text that parses, so a comparison with expected errors fails instead
// of reading an error that is not there.
std::vector<ParseError> errors_of(std::string_view text) {
  auto result = parse_script(text);
  if (result) return {};
  return result.error();
}

// Uses EXPECT because ASSERT cannot leave a function that returns a value. On a parse failure the
// first message is shown and an empty list returned, which is why callers check the size or use
// at(0) before they look at a command.
CommandList commands_of(std::string_view text) {
  auto result = parse_script(text);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().front().message);
  return result ? *result : CommandList{};
}

std::string repeat(std::string_view line, std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) (out += line) += '\n';
  return out;
}

const char* kLoopMissingEnd = "LOOP に対応する END がありません";
const char* kIfMissingEndIf = "IF に対応する ENDIF がありません";
const char* kTryMissingEndTry = "TRY に対応する ENDTRY がありません";

TEST(ParserBlocks, EmptyBlankAndCommentTexts) {
  for (const char* text : {"", "\n\n", "  \t\n\xE3\x80\x80\n", "# a\n  # b\n#", "\r\n\r\n"}) {
    auto r = parse_script(text);
    ASSERT_TRUE(r.has_value()) << text;
    EXPECT_TRUE(r->empty());
  }
}

TEST(ParserBlocks, LinesCountBlankAndCommentLinesAndCrlf) {
  EXPECT_EQ(
      errors_of("# note\n\nfoo 1\n"),
      (std::vector<ParseError>{{"不明なコマンド: 'FOO' — "
                                "WAIT/KEY/TYPE/MOUSE_MOVE/CLICK/SCROLL/LOOP/BREAK/IF/TRY/ERROR/SET/ADD/SUB/MUL/DIV/"
                                "CLIP_SET/CLIP_GET/TYPE_VAR/WIN_FOCUS/../WIN_CLOSE/WIN_WAIT/CALL/PLAY/FIND_IMAGE/"
                                "WAIT_IMAGE/GET_COLOR/WAIT_COLOR/MOUSE_MOVE_VAR/HTTP_GET/HTTP_POST/PRINT/RANDOM/OCR/"
                                "NOTIFY/READ_FILE/WRITE_FILE/PROMPT/STR_LEN/STR_CONTAINS/STR_REPLACE",
                                3}}));
  const CommandList lf = commands_of("TYPE a b\nLOOP 2\n  KEY A\nEND\n");
  // The line ends must leave no trace in the tree, or the text of TYPE would end in a CR. The
  // second form also lacks the last line end.
  EXPECT_EQ(commands_of("TYPE a b\r\nLOOP 2\r\n  KEY A\r\nEND\r\n"), lf);
  EXPECT_EQ(commands_of("TYPE a b\r\nLOOP 2\r\n  KEY A\r\nEND"), lf);
  // One CR before the LF goes with the line end; a stray CR inside a text stays.
  EXPECT_EQ(commands_of("TYPE a\rb\r\n"), CommandList{ScriptCommand::Type{"a\rb"}});
  // The ideographic space separates the keyword; the sharp s upper-cases to SS.
  EXPECT_EQ(commands_of("\xE3\x80\x80wait\xE3\x80\x80"
                        "500\xE3\x80\x80"),
            CommandList{ScriptCommand::Wait{500}});
  EXPECT_TRUE(errors_of("\xC3\x9F 1").front().message.starts_with("不明なコマンド: 'SS' "));
}

TEST(ParserBlocks, BytesThatAreNotUtf8) {
  // Kept as they are inside texts; never taken for white space.
  EXPECT_EQ(commands_of("TYPE \xFF\xE3\x80\n"), CommandList{ScriptCommand::Type{"\xFF\xE3\x80"}});
  // Only the count and the line are fixed here; how the message shows the broken byte is left
  // open.
  const auto errors = errors_of("\xC3 1\n");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 1u);
}

TEST(ParserBlocks, NestedBlocks) {
  const CommandList got = commands_of(
      "Loop 3\n"
      "  IF x >= 1e3\n"
      "    KEY ENTER\n"
      "  ELSE\n"
      "    TRY\n"
      "      ERROR boom\n"
      "    CATCH $$err other\n"
      "      PRINT caught\n"
      "    ENDTRY\n"
      "  ENDIF\n"
      "END\n"
      "TRY\n"
      "CATCH $\n"
      "ENDTRY\n"
      "TRY\n"
      "ENDTRY\n");
  // The expected tree is built from the innermost block outwards, since each block holds its
  // bodies as values. It also shows what reading changes: 1e3 is 1000, ENTER is the Return key and
  // $$err is err.
  ScriptCommand::Try inner{
      .body = {ScriptCommand::Error{"boom"}}, .catch_var = "err", .catch_body = {ScriptCommand::Print{"caught"}}};
  ScriptCommand::If cond{.var = "x",
                         .op = CompareOp::Ge,
                         .value = 1000,
                         .then_body = {ScriptCommand::Key{HookKey::Return}},
                         .else_body = {inner}};
  // Both short TRY blocks equal a default Try: CATCH $ names no variable, and a TRY without CATCH
  // is allowed.
  const CommandList expected = {
      ScriptCommand::Loop{.body = {cond}, .count = 3},
      ScriptCommand::Try{},
      ScriptCommand::Try{},
  };
  EXPECT_EQ(got, expected);
}

// A count of 0 stands for an endless loop, so the word infinite and a written 0 give the same
// command. The largest finite count is the top of 32 bits.
TEST(ParserBlocks, LoopCounts) {
  const std::pair<const char*, std::uint32_t> good[] = {
      {"LOOP infinite", 0}, {"loop InFiNiTe", 0}, {"LOOP 0", 0}, {"LOOP +5", 5}, {"LOOP 4294967295", 4294967295u},
  };
  for (const auto& [head, count] : good) {
    const CommandList got = commands_of(std::string(head) + "\nEND");
    ASSERT_EQ(got.size(), 1u) << head;
    EXPECT_EQ(std::get<ScriptCommand::Loop>(got[0]).count, count) << head;
  }
  for (const char* rest : {"-1", "4294967296", "1.5", "5 times", "infinite!"}) {
    EXPECT_EQ(errors_of(std::string("LOOP ") + rest + "\nEND"),
              (std::vector<ParseError>{{std::string("LOOP の回数が無効です: '") + rest + "' (正の整数または 0)", 1}}));
  }
  EXPECT_EQ(errors_of("LOOP\nEND"),
            (std::vector<ParseError>{{"LOOP には回数を指定してください (例: LOOP 5, LOOP 0 = 無限ループ)", 1}}));
}

TEST(ParserBlocks, IfConditions) {
  // The condition needs exactly three words parted by white space: x>5 is one word and x > 5 6 is
  // four, so both are syntax errors. The operator is checked before the value, so =< abc names
  // only the operator.
  const std::pair<const char*, const char*> cases[] = {
      {"IF x>5", "IF の構文が正しくありません (例: IF x > 5)。入力: 'x>5'"},
      {"IF", "IF の構文が正しくありません (例: IF x > 5)。入力: ''"},
      {"IF x > 5 6", "IF の構文が正しくありません (例: IF x > 5)。入力: 'x > 5 6'"},
      {"IF x = 5", "不明な演算子: '=' (使用可能: > < >= <= == !=)"},
      {"IF x =< abc", "不明な演算子: '=<' (使用可能: > < >= <= == !=)"},  // one error per IF
      {"IF x > abc", "IF の比較値が数値ではありません: 'abc'"},
  };
  for (const auto& [head, message] : cases) {
    // The bodies are still read (no further errors) but dropped with the IF.
    EXPECT_EQ(errors_of(std::string(head) + "\nWAIT 1\nELSE\nWAIT 2\nENDIF"), (std::vector<ParseError>{{message, 1}}))
        << head;
  }
  const std::pair<const char*, CompareOp> ops[] = {
      {">", CompareOp::Gt},  {"<", CompareOp::Lt},  {">=", CompareOp::Ge},
      {"<=", CompareOp::Le}, {"==", CompareOp::Eq}, {"!=", CompareOp::Ne},
  };
  for (const auto& [token, op] : ops) {
    // The variable keeps its dollar sign here, unlike the one of a CATCH, whose leading signs are
    // taken off.
    const CommandList got = commands_of(std::string("if $Count ") + token + " -2.5\nendif");
    const auto& c = std::get<ScriptCommand::If>(got.at(0));
    EXPECT_EQ(c.var, "$Count");
    EXPECT_EQ(c.op, op);
    EXPECT_EQ(c.value, -2.5);
    EXPECT_TRUE(c.then_body.empty() && c.else_body.empty());
  }
}

TEST(ParserBlocks, MissingAndWrongTerminators) {
  struct Case {
    const char* text;
    std::vector<ParseError> errors;
  };
  const Case cases[] = {
      {"LOOP 2\nWAIT 1", {{kLoopMissingEnd, 1}}},
      {"\nIF x > 1\nWAIT 1", {{kIfMissingEndIf, 2}}},
      {"TRY\nWAIT 1", {{kTryMissingEndTry, 1}}},
      // ELSE then END: the END closes the else-block; reported at the ELSE.
      {"IF x > 1\nWAIT 1\nELSE\nWAIT 2\nEND", {{kIfMissingEndIf, 3}}},
      {"IF x > 1\nELSE\nELSE\nENDIF", {{kIfMissingEndIf, 2}, {"ENDIF に対応する IF がありません", 4}}},
      // An ENDIF ends a loop's body and is consumed with it.
      {"LOOP 2\nENDIF\nWAIT 1", {{kLoopMissingEnd, 1}}},
      {"TRY\nCATCH e\nWAIT 1", {{kTryMissingEndTry, 2}}},
      {"TRY\nEND", {{kTryMissingEndTry, 1}}},
      {"IF x > 1\nENDTRY", {{kIfMissingEndIf, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(errors_of(c.text), c.errors) << c.text;
}

TEST(ParserBlocks, TerminatorLinesIgnoreTheirRest) {
  // ELSE IF is a plain ELSE whose rest is dropped, so no second IF is opened and the one ENDIF
  // closes everything. Were it read as a nested IF, WAIT 2 would not be the else-body's own
  // command.
  const CommandList got = commands_of("IF x > 1\nWAIT 1\nELSE IF y > 2\nWAIT 2\nENDIF now\nLOOP 1\nEND LOOP");
  ASSERT_EQ(got.size(), 2u);
  const auto& c = std::get<ScriptCommand::If>(got[0]);
  EXPECT_EQ(c.else_body, CommandList{ScriptCommand::Wait{2}});
}

TEST(ParserBlocks, CatchVariableNames) {
  // Leading dollar signs go, later ones stay, and only the first word counts. If nothing is left
  // the CATCH is still valid but stores its error nowhere.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"CATCH $err", "err"},     {"CATCH err", "err"},        {"catch $$err other", "err"}, {"CATCH", std::nullopt},
      {"CATCH $", std::nullopt}, {"CATCH $$$", std::nullopt}, {"CATCH a$b", "a$b"},
  };
  for (const auto& [line, var] : cases) {
    const CommandList got = commands_of(std::string("TRY\n") + line + "\nENDTRY");
    EXPECT_EQ(std::get<ScriptCommand::Try>(got.at(0)).catch_var, var) << line;
  }
}

TEST(ParserBlocks, ErrorOrderFollowsBlocks) {
  // Errors inside a block come before its missing terminator, which comes
  // before later lines; a LOOP's count error comes before its body's errors.
  const auto errors = errors_of(
      "LOOP x\n"      // 1: count error
      "  IF a > 1\n"  // 2: missing ENDIF (its then-block is ended by END on 4)
      "    BOGUS\n"   // 3
      "  END\n"       // 4
      "  WAIT -1\n"   // 5: inside the loop still
      "TYPE\n");      // 6; the text ends: LOOP misses its END
  std::vector<std::uint64_t> lines;
  for (const auto& e : errors) lines.push_back(e.line);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 3, 2, 5, 6, 1}));
  EXPECT_EQ(errors[2].message, kIfMissingEndIf);
  EXPECT_EQ(errors.back().message, kLoopMissingEnd);
}

TEST(ParserBlocks, KeyLineHasNoTrailingComment) {
  // A line that starts with # is a comment, but behind a key the sign belongs to the key's name.
  EXPECT_EQ(errors_of("KEY A # press a"),
            (std::vector<ParseError>{{"不明なキー: 'A # press a' (例: A, ENTER, CTRL, SHIFT, F1…F12)", 1}}));
}

// A terminator with no block open used to end the script silently there.
TEST(ParserBlocks, StrayTerminatorsAreErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"END", "END に対応する LOOP がありません"},      {"ELSE", "ELSE に対応する IF がありません"},
      {"endif", "ENDIF に対応する IF がありません"},    {"CATCH e", "CATCH に対応する TRY がありません"},
      {"ENDTRY", "ENDTRY に対応する TRY がありません"},
  };
  for (const auto& [line, message] : cases) {
    const auto errors = errors_of(std::string("WAIT 1\n") + line + "\nBOGUS\n");
    ASSERT_EQ(errors.size(), 2u) << line;
    EXPECT_EQ(errors[0], (ParseError{message, 2}));
    EXPECT_EQ(errors[1].line, 3u);  // the lines after it are still read
  }
  // The first END closes the loop, the second finds nothing open, and the loop after it is read as
  // usual.
  EXPECT_EQ(errors_of("LOOP 1\nEND\nEND\nLOOP 1\nEND"),
            (std::vector<ParseError>{{"END に対応する LOOP がありません", 3}}));
}

// Nesting is capped so that no text can exhaust the stack of the parser or
// of the executor that walks the tree.
TEST(ParserBlocks, DepthLimit) {
  const std::size_t limit = kMaxBlockDepth;
  EXPECT_TRUE(parse_script(repeat("LOOP 1", limit) + repeat("END", limit)).has_value());

  const auto errors = errors_of(repeat("LOOP 1", limit + 1) + "BOGUS\n" + repeat("END", limit + 1));
  EXPECT_EQ(errors, (std::vector<ParseError>{{"ブロックの入れ子が深すぎます (最大 256 段)", limit + 1}}));

  // Mixed kinds, ELSE and CATCH inside the skipped block, text after it.
  const std::string deep =
      repeat("IF x > 1", limit) + "TRY\nLOOP 2\nELSE\nEND\nCATCH\nENDTRY\n" + repeat("ENDIF", limit) + "BOGUS\n";
  const auto mixed = errors_of(deep);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].line, limit + 1);
  // The IF lines and the ENDIF lines make twice the limit, the skipped block has six lines, and
  // BOGUS is the next: 2 * limit + 7.
  EXPECT_EQ(mixed[1].line, 2 * limit + 7);

  // A pathological text does not crash.
  const auto huge = errors_of(repeat("LOOP 1", 200000));
  ASSERT_EQ(huge.size(), limit + 1);
  EXPECT_EQ(huge.front().line, limit + 1);
  EXPECT_EQ(huge.back(), (ParseError{kLoopMissingEnd, 1}));
}

TEST(ParserBlocks, FormatErrorLines) {
  EXPECT_EQ(format_parse_error_lines({{"a", 3}, {"b b", 7}}), (std::vector<std::string>{"行 3: a", "行 7: b b"}));
  EXPECT_TRUE(format_parse_error_lines({}).empty());
}

}  // namespace
}  // namespace velistra::script
