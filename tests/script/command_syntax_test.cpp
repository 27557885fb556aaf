/*
 * Pins down the script language line by line: which command a line yields, with which arguments
 * and defaults, or the message it fails with. The syntax tables run through check(), which parses
 * each line as a script of its own and compares the whole result. The remaining tests work on the
 * command type itself: the numbering of its alternatives, the link between keyword and
 * alternative, and its use with the standard variant functions. The tables match messages in full,
 * so new wording in the parser must be repeated here.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "script/parser/parser.h"

namespace velistra::script {

// Readable failures: the keyword of a command that did not match.
void PrintTo(const ScriptCommand& c, std::ostream* os) { *os << command_keyword(c) << "{...}"; }

namespace {

using platform::HookKey;
using Expect = std::variant<ScriptCommand, std::string>;

// The alternative held by expect decides the check: a command means the line must parse, a string
// means it must fail with that message.
struct Case {
  std::string line;
  Expect expect;
};

// Each line parsed as a whole script of one line: one command, or exactly one
// error on line 1 with the expected message.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto result = parse_script(c.line);
    if (const auto* want = std::get_if<ScriptCommand>(&c.expect)) {
      // An ASSERT leaves this function, so a failure here skips the rest of the table; it also
      // keeps the lines below from reading a command out of a failed result.
      ASSERT_TRUE(result.has_value()) << result.error().front().message;
      ASSERT_EQ(result->size(), 1u);
      EXPECT_EQ(result->front(), *want);
    } else {
      ASSERT_FALSE(result.has_value());
      // Comparing the whole vector also catches a second error or a wrong line number.
      EXPECT_EQ(result.error(), (std::vector<ParseError>{{std::get<std::string>(c.expect), 1}}));
    }
  }
}

// Gives the literal the type std::string, so a case picks the message side of Expect and not a
// command.
std::string msg(const char* text) { return text; }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();

// Keywords, key names and button names match in any case. WAIT takes whole milliseconds up to the
// unsigned 64-bit limit, with an optional plus sign. KEY treats the whole rest of the line as one
// name, so CTRL C is an unknown key and not two keys. TYPE drops the blanks after the keyword but
// keeps inner runs of blanks and a #.
TEST(CommandSyntax, InputAndTiming) {
  const auto bad_wait = [](const char* rest) {
    return std::string("引数が無効です: '") + rest + "' (正しい形式: WAIT <ミリ秒>)";
  };
  const auto bad_key = [](const char* rest) {
    return std::string("不明なキー: '") + rest + "' (例: A, ENTER, CTRL, SHIFT, F1…F12)";
  };
  // MOUSE_MOVE parses both numbers before it checks the range, whose limits are included: 32768
  // passes, 32768.5 fails. CLICK takes DOUBLE before or after the button and ignores further
  // words, while MOUSE_DOWN reads the rest as one name, so left followed by right fails. SCROLL
  // turns the direction into a sign: DOWN 3 gives dy -3, LEFT 4 gives dx -4, and UP -2 stays -2.
  // The amount is checked before the direction, so "sideways x" complains about x.
  check({
      {"wait 500", ScriptCommand::Wait{500}},
      {"WaIt +500", ScriptCommand::Wait{500}},
      {"WAIT 18446744073709551615", ScriptCommand::Wait{std::numeric_limits<std::uint64_t>::max()}},
      {"WAIT 1.5", bad_wait("1.5")},
      {"WAIT 500ms", bad_wait("500ms")},
      {"WAIT -1", bad_wait("-1")},
      {"WAIT 500 600", bad_wait("500 600")},
      {"WAIT", bad_wait("")},
      {"KEY ctrl", ScriptCommand::Key{HookKey::ControlLeft}},
      {"KEY_DOWN rshift", ScriptCommand::KeyDown{HookKey::ShiftRight}},
      {"key_up f12", ScriptCommand::KeyUp{HookKey::F12}},
      {"KEY CTRL C", bad_key("CTRL C")},
      {"KEY Ctrl+c", bad_key("Ctrl+c")},
      {"KEY", bad_key("")},
      {"TYPE  Hello   World # x", ScriptCommand::Type{"Hello   World # x"}},
      {"TYPE", msg("TYPE にはテキストが必要です (例: TYPE Hello)")},
      {"MOUSE_MOVE 10.5 -3", ScriptCommand::MouseMove{10.5, -3}},
      {"MOUSE_MOVE -32768 32768", ScriptCommand::MouseMove{-32768, 32768}},
      {"MOUSE_MOVE 1", msg("MOUSE_MOVE には x y が必要です (例: MOUSE_MOVE 300 400)")},
      {"MOUSE_MOVE 1 2 3", msg("MOUSE_MOVE には x y が必要です (例: MOUSE_MOVE 300 400)")},
      {"MOUSE_MOVE a b", msg("MOUSE_MOVE の x 座標が無効です: 'a'")},
      {"MOUSE_MOVE 1 b", msg("MOUSE_MOVE の y 座標が無効です: 'b'")},
      {"MOUSE_MOVE 32768.5 0", msg("MOUSE_MOVE の座標が実用範囲外です: (32768.5, 0)。範囲: -32768 〜 32768")},
      {"MOUSE_MOVE 0 -1e20",
       msg("MOUSE_MOVE の座標が実用範囲外です: (0, -100000000000000000000)。範囲: -32768 〜 32768")},
      {"MOUSE_MOVE inf 40000", msg("MOUSE_MOVE の座標が実用範囲外です: (inf, 40000)。範囲: -32768 〜 32768")},
      {"CLICK", ScriptCommand::Click{MouseButton::Left, false}},
      {"click DOUBLE right", ScriptCommand::Click{MouseButton::Left, true}},
      {"CLICK right double", ScriptCommand::Click{MouseButton::Right, true}},
      {"CLICK right once", ScriptCommand::Click{MouseButton::Right, false}},
      {"CLICK Middle Double extra", ScriptCommand::Click{MouseButton::Middle, true}},
      {"CLICK up", msg("不明なボタン: 'UP' (LEFT/RIGHT/MIDDLE/DOUBLE)")},
      {"CLICK straße", msg("不明なボタン: 'STRASSE' (LEFT/RIGHT/MIDDLE/DOUBLE)")},
      {"MOUSE_DOWN", ScriptCommand::MouseDown{MouseButton::Left}},
      {"mouse_up Right", ScriptCommand::MouseUp{MouseButton::Right}},
      {"MOUSE_UP middle", ScriptCommand::MouseUp{MouseButton::Middle}},
      {"MOUSE_DOWN double", msg("不明なボタン: 'DOUBLE' (LEFT/RIGHT/MIDDLE)")},
      {"MOUSE_DOWN left  right", msg("不明なボタン: 'LEFT  RIGHT' (LEFT/RIGHT/MIDDLE)")},
      {"SCROLL down 3", ScriptCommand::Scroll{0, -3}},
      {"SCROLL up -2", ScriptCommand::Scroll{0, -2}},
      {"SCROLL Left 4 extra", ScriptCommand::Scroll{-4, 0}},
      {"SCROLL RIGHT 4", ScriptCommand::Scroll{4, 0}},
      // The most negative amount must not wrap round to itself when reversed.
      {"SCROLL DOWN -9223372036854775808", ScriptCommand::Scroll{0, kI64Max}},
      {"SCROLL UP", msg("SCROLL には方向と量が必要です (例: SCROLL UP 3)")},
      {"SCROLL sideways x", msg("SCROLL の量が無効: 'x'")},
      {"SCROLL sideways 1", msg("不明なスクロール方向: 'SIDEWAYS' (UP/DOWN/LEFT/RIGHT)")},
  });
}

// Variable names keep their case and a leading $. SET and the arithmetic commands want exactly a
// name and a number, so a third word is an error, whereas RANDOM ignores extra words. Numbers are
// floating point, so inf and 1e3 are valid. DIV x 0 parses, since a zero divisor is an error of
// the run and not of the syntax.
TEST(CommandSyntax, VariablesFlowAndCalls) {
  // RANDOM allows equal bounds such as 5 5 and refuses a minimum above the maximum. PRINT accepts
  // an empty text, but ERROR, CALL and PLAY don't. The text of these commands runs to the end of
  // the line, with inner blanks kept.
  check({
      {"SET x 1", ScriptCommand::Set{"x", 1}},
      {"set $X inf", ScriptCommand::Set{"$X", kInf}},
      {"ADD x -2.5", ScriptCommand::Add{"x", -2.5}},
      {"SUB x 1e3", ScriptCommand::Sub{"x", 1000}},
      {"MUL Y 2", ScriptCommand::Mul{"Y", 2}},
      {"DIV x 0", ScriptCommand::Div{"x", 0}},
      {"SET x", msg("SET には「変数名 数値」が必要です (例: SET x 1)")},
      {"set x 1 2", msg("SET には「変数名 数値」が必要です (例: SET x 1)")},
      {"Div", msg("DIV には「変数名 数値」が必要です (例: DIV x 1)")},
      {"ADD x abc", msg("ADD の値が数値ではありません: 'abc'")},
      {"RANDOM n 5 5", ScriptCommand::Random{"n", 5, 5}},
      {"RANDOM n 0.5 1e20 extra", ScriptCommand::Random{"n", 0.5, 1e20}},
      {"RANDOM n 1", msg("RANDOM には「変数 最小値 最大値」が必要です (例: RANDOM x 1 10)")},
      {"RANDOM n a 1", msg("RANDOM の最小値が無効: 'a'")},
      {"RANDOM n 1 b", msg("RANDOM の最大値が無効: 'b'")},
      {"RANDOM n 10 1", msg("RANDOM の最小値 (10) が最大値 (1) を超えています")},
      {"RANDOM n 2.5 -inf", msg("RANDOM の最小値 (2.5) が最大値 (-inf) を超えています")},
      {"BREAK now", ScriptCommand::Break{}},
      {"PRINT", ScriptCommand::Print{""}},
      {"print  a  b", ScriptCommand::Print{"a  b"}},
      {"ERROR 画像 なし", ScriptCommand::Error{"画像 なし"}},
      {"ERROR", msg("ERROR にはメッセージが必要です (例: ERROR 画像が見つかりません)")},
      {"CALL my  script", ScriptCommand::Call{"my  script"}},
      {"CALL", msg("CALL にはスクリプト名が必要です (例: CALL サブスクリプト)")},
      {"PLAY マイ マクロ", ScriptCommand::Play{"マイ マクロ"}},
      {"PLAY", msg("PLAY にはマクロ名が必要です (例: PLAY マイマクロ)")},
      {"Wiat 5", msg("不明なコマンド: 'WIAT' — WAIT/KEY/TYPE/MOUSE_MOVE/CLICK/SCROLL/LOOP/BREAK/IF/TRY/ERROR/"
                     "SET/ADD/SUB/MUL/DIV/CLIP_SET/CLIP_GET/TYPE_VAR/WIN_FOCUS/../WIN_CLOSE/WIN_WAIT/CALL/"
                     "PLAY/FIND_IMAGE/WAIT_IMAGE/GET_COLOR/WAIT_COLOR/MOUSE_MOVE_VAR/HTTP_GET/HTTP_POST/"
                     "PRINT/RANDOM/OCR/NOTIFY/READ_FILE/WRITE_FILE/PROMPT/STR_LEN/STR_CONTAINS/STR_REPLACE")},
  });
}

// WIN_WAIT splits its text into words and joins them again with single blanks, unlike
// WIN_MAXIMIZE, which keeps a double blank. Its last word is a timeout only if a title is left
// before it and the number is above zero: "My  App 3000" gives My App and 3000, while "Title 0"
// and a lone 5000 are titles with the default of 10000.
TEST(CommandSyntax, ScreenAndWindows) {
  // Optional arguments fail softly: a timeout that is no number falls back to 5000, but a given 0
  // is kept, and an OCR region with fewer than four numbers is dropped. Image thresholds stay
  // text, so th passes the parser. WAIT_COLOR checks its values from left to right: in "1 2 3 -4
  // x" the -4 is reported, not the x. Coordinates may be negative, but colours must lie within
  // 0-255, and a negative OCR width or height is refused.
  check({
      {"WIN_FOCUS My App", ScriptCommand::WinFocus{"My App"}},
      {"WIN_MAXIMIZE a  b", ScriptCommand::WinMaximize{"a  b"}},
      {"win_minimize x", ScriptCommand::WinMinimize{"x"}},
      {"WIN_RESTORE x", ScriptCommand::WinRestore{"x"}},
      {"WIN_CLOSE x", ScriptCommand::WinClose{"x"}},
      {"win_close", msg("WIN_CLOSE にはウィンドウタイトルが必要です (例: WIN_CLOSE Notepad)")},
      {"WIN_WAIT My  App 3000", ScriptCommand::WinWait{"My App", 3000}},
      {"WIN_WAIT Title 0", ScriptCommand::WinWait{"Title 0", 10000}},
      {"WIN_WAIT 5000", ScriptCommand::WinWait{"5000", 10000}},
      {"WIN_WAIT a b", ScriptCommand::WinWait{"a b", 10000}},
      {"WIN_WAIT", msg("WIN_WAIT にはウィンドウタイトルが必要です (例: WIN_WAIT Notepad, WIN_WAIT Chrome 5000)")},
      {"FIND_IMAGE ok_btn bx by", ScriptCommand::FindImage{"ok_btn", "bx", "by", std::nullopt}},
      {"FIND_IMAGE ok_btn bx by 0.9 x", ScriptCommand::FindImage{"ok_btn", "bx", "by", "0.9"}},
      {"FIND_IMAGE ok_btn bx",
       msg("FIND_IMAGE には「画像名 x変数 y変数 [閾値]」が必要です (例: FIND_IMAGE ok_btn bx by)")},
      {"WAIT_IMAGE ok_btn bx by", ScriptCommand::WaitImage{"ok_btn", "bx", "by", 5000, std::nullopt}},
      {"WAIT_IMAGE ok_btn bx by soon", ScriptCommand::WaitImage{"ok_btn", "bx", "by", 5000, std::nullopt}},
      {"WAIT_IMAGE ok_btn bx by 0 th", ScriptCommand::WaitImage{"ok_btn", "bx", "by", 0, "th"}},
      {"WAIT_IMAGE a b", msg("WAIT_IMAGE には「画像名 x変数 y変数 [タイムアウトms] [閾値]」が必要です (例: WAIT_IMAGE "
                             "ok_btn bx by 5000)")},
      {"MOUSE_MOVE_VAR bx by bz", ScriptCommand::MouseMoveVar{"bx", "by"}},
      {"MOUSE_MOVE_VAR bx", msg("MOUSE_MOVE_VAR には「x変数 y変数」が必要です (例: MOUSE_MOVE_VAR bx by)")},
      {"WAIT_COLOR 100 -5 255 0 0", ScriptCommand::WaitColor{100, -5, 255, 0, 0, 5000}},
      {"WAIT_COLOR 1 2 3 4 5 x", ScriptCommand::WaitColor{1, 2, 3, 4, 5, 5000}},
      {"WAIT_COLOR 1 2 3 4 5 0 9", ScriptCommand::WaitColor{1, 2, 3, 4, 5, 0}},
      {"WAIT_COLOR 1 2 3 4",
       msg("WAIT_COLOR には「x y r g b [タイムアウトms]」が必要です (例: WAIT_COLOR 100 200 255 0 0 5000)")},
      {"WAIT_COLOR a 2 3 4 5", msg("WAIT_COLOR の引数が無効: 'a'")},
      {"WAIT_COLOR 1 2.5 3 4 5", msg("WAIT_COLOR の引数が無効: '2.5'")},
      {"WAIT_COLOR 100 200 256 0 0", msg("WAIT_COLOR の色値が無効 (0-255): '256'")},
      {"WAIT_COLOR 1 2 3 -4 x", msg("WAIT_COLOR の色値が無効 (0-255): '-4'")},
      {"GET_COLOR cr cg cb 100 200", ScriptCommand::GetColor{"cr", "cg", "cb", 100, 200}},
      {"GET_COLOR cr cg cb x y", msg("GET_COLOR の x 座標が無効: 'x'")},
      {"GET_COLOR cr cg cb 1 y", msg("GET_COLOR の y 座標が無効: 'y'")},
      {"GET_COLOR a b c 1", msg("GET_COLOR には「r変数 g変数 b変数 x y」が必要です (例: GET_COLOR cr cg cb 100 200)")},
      {"OCR text", ScriptCommand::Ocr{"text", std::nullopt}},
      {"OCR text 0 0 800", ScriptCommand::Ocr{"text", std::nullopt}},
      {"OCR t -10 -20 30 40 extra", ScriptCommand::Ocr{"t", cmd::OcrRegion{-10, -20, 30, 40}}},
      {"OCR", msg("OCR には結果変数が必要です (例: OCR text, OCR text 0 0 800 600)")},
      {"OCR t a 0 1 1", msg("OCR の x 座標が無効: 'a'")},
      {"OCR t 0 a 1 1", msg("OCR の y 座標が無効: 'a'")},
      {"OCR t 0 0 -1 1", msg("OCR の幅が無効: '-1'")},
      {"OCR text 0 0 800 -1", msg("OCR の高さが無効: '-1'")},
  });
}

// READ_FILE cuts at the first blank, so its path can't contain one: "C:/My Folder/a.txt result"
// yields the path C:/My and the rest as the variable. PROMPT works from the other end: the last
// word is the variable, and the words before it are joined by single blanks.
TEST(CommandSyntax, TextClipboardFilesNetworkDialogs) {
  // STR_CONTAINS splits at single blanks into three parts, the last taking the rest. Two blanks
  // after text therefore give an empty search string, and "hello found" becomes the result
  // variable. The parser doesn't check that a URL looks like one, so not-a-url is accepted.
  check({
      {"CLIP_SET a  b", ScriptCommand::ClipSet{"a  b"}},
      {"CLIP_SET", msg("CLIP_SET にはテキストが必要です (例: CLIP_SET Hello)")},
      {"CLIP_GET v w", ScriptCommand::ClipGet{"v"}},
      {"CLIP_GET", msg("CLIP_GET には変数名が必要です (例: CLIP_GET text)")},
      {"TYPE_VAR a b", ScriptCommand::TypeVar{"a"}},
      {"TYPE_VAR", msg("TYPE_VAR には変数名が必要です (例: TYPE_VAR text)")},
      {"NOTIFY 処理 完了", ScriptCommand::Notify{"処理 完了"}},
      {"NOTIFY", msg("NOTIFY にはテキストが必要です (例: NOTIFY 処理完了)")},
      {"STR_LEN s n x", ScriptCommand::StrLen{"s", "n"}},
      {"STR_LEN s", msg("STR_LEN には「文字列変数 数値結果変数」が必要です (例: STR_LEN text len)")},
      {"STR_CONTAINS text hello found", ScriptCommand::StrContains{"text", "hello", "found"}},
      {"STR_CONTAINS text  hello found", ScriptCommand::StrContains{"text", "", "hello found"}},
      {"STR_CONTAINS text hello",
       msg("STR_CONTAINS には「文字列変数 検索文字列 数値結果変数」が必要です (例: STR_CONTAINS "
           "text hello found)")},
      {"STR_REPLACE text hello big world", ScriptCommand::StrReplace{"text", "hello", "big world"}},
      {"STR_REPLACE t a  b", ScriptCommand::StrReplace{"t", "a", "b"}},
      {"STR_REPLACE text hello",
       msg("STR_REPLACE には「文字列変数 検索文字列 置換文字列」が必要です (例: STR_REPLACE text "
           "hello world)")},
      {"READ_FILE C:/My Folder/a.txt result", ScriptCommand::ReadFile{"C:/My", "Folder/a.txt result"}},
      {"WRITE_FILE /tmp/o.txt content", ScriptCommand::WriteFile{"/tmp/o.txt", "content"}},
  // The usage's example path is one of the platform's own.
#ifdef _WIN32
      {"READ_FILE C:/a.txt", msg("READ_FILE には「パス 結果変数」が必要です (例: READ_FILE C:/data.txt result)")},
      {"write_file x", msg("WRITE_FILE には「パス 内容変数」が必要です (例: WRITE_FILE C:/out.txt content)")},
#else
      {"READ_FILE /tmp/a.txt",
       msg("READ_FILE には「パス 結果変数」が必要です (例: READ_FILE /home/user/data.txt result)")},
      {"write_file x", msg("WRITE_FILE には「パス 内容変数」が必要です (例: WRITE_FILE /home/user/out.txt content)")},
#endif
      {"HTTP_GET not-a-url v w", ScriptCommand::HttpGet{"not-a-url", "v"}},
      {"HTTP_GET u", msg("HTTP_GET には「URL 結果変数」が必要です (例: HTTP_GET https://example.com/api result)")},
      {"HTTP_POST u b r x", ScriptCommand::HttpPost{"u", "b", "r"}},
      {"HTTP_POST u b", msg("HTTP_POST には「URL ボディ変数 結果変数」が必要です (例: HTTP_POST "
                            "https://example.com/api body result)")},
      {"PROMPT Your  name n", ScriptCommand::Prompt{"Your name", "n"}},
      {"PROMPT n",
       msg("PROMPT には「プロンプトテキスト 結果変数」が必要です (例: PROMPT 名前を入力してください name)")},
  });
}

TEST(CommandSyntax, VariantOrderAndKeywords) {
  // The alternatives' order is the language's numbering, which stored
  // conversions and callers may rely on.
  EXPECT_EQ(ScriptCommand(ScriptCommand::Wait{}).index(), 0u);
  // A sample of positions: a command inserted between Wait and Loop would move Loop to 11 and
  // shift those after it as well.
  EXPECT_EQ(ScriptCommand(ScriptCommand::Loop{}).index(), 10u);
  EXPECT_EQ(ScriptCommand(ScriptCommand::If{}).index(), 16u);
  EXPECT_EQ(ScriptCommand(ScriptCommand::MouseMoveVar{}).index(), 29u);
  EXPECT_EQ(ScriptCommand(ScriptCommand::Try{}).index(), 46u);
  EXPECT_EQ(ScriptCommand(ScriptCommand::Error{}).index(), 47u);
  EXPECT_STREQ(command_keyword(ScriptCommand::MouseMoveVar{}), "MOUSE_MOVE_VAR");
  EXPECT_STREQ(command_keyword(ScriptCommand::GetColor{}), "GET_COLOR");
  EXPECT_STREQ(command_keyword(ScriptCommand::Error{}), "ERROR");
}

TEST(CommandSyntax, EveryCommandKeywordIsKnown) {
  // A bare keyword either parses or fails with its own usage message, never
  // as an unknown command.
  for (std::size_t k = 0; k < std::variant_size_v<ScriptCommandVariant>; ++k) {
    // emplace needs its index at compile time while k is a run-time value, so the fold below walks
    // through all indices and builds the one equal to k. The comma with 0 gives both branches of
    // the conditional the type int.
    ScriptCommand probe;
    // The k-th alternative, default-built.
    [&]<std::size_t... I>(std::index_sequence<I...>) { ((I == k ? (probe.emplace<I>(), 0) : 0), ...); }
    (std::make_index_sequence<std::variant_size_v<ScriptCommandVariant>>{});
    const std::string keyword = command_keyword(probe);
    // These open blocks that are closed by END, ENDIF or ENDTRY, so the keyword alone is no
    // complete command.
    if (keyword == "LOOP" || keyword == "IF" || keyword == "TRY") continue;
    std::vector<ParseError> errors;
    const auto got = parse_command(keyword, "", 1, errors);
    // Some commands parse without arguments, such as CLICK and PRINT; the result must then be the
    // alternative the keyword came from.
    if (got) {
      EXPECT_EQ(got->index(), k) << keyword;
    } else {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_FALSE(errors[0].message.starts_with("不明なコマンド")) << keyword;
    }
  }
}

TEST(CommandSyntax, CommandsAreVisitable) {
  const ScriptCommand c = ScriptCommand::Scroll{1, 2};
  // std::visit needs the same return type for each alternative. Without the explicit int64 the
  // bare -1 would deduce int.
  const auto sum = std::visit(
      [](const auto& v) -> std::int64_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ScriptCommand::Scroll>) return v.dx + v.dy;
        return -1;
      },
      c);
  EXPECT_EQ(sum, 3);
  EXPECT_TRUE(std::holds_alternative<ScriptCommand::Scroll>(c));
  EXPECT_NE(std::get_if<ScriptCommand::Scroll>(&c), nullptr);
}

}  // namespace
}  // namespace velistra::script
