#pragma once
// The parsed form of a script: one ScriptCommand per command line, blocks
// (LOOP, IF, TRY) holding their bodies as nested command lists. Commands own
// all their texts and never change after parsing.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/hook_key.h"
#include "script/language_table.h"
#include "storage/schema/macro.h"

namespace velistra::script {

struct ScriptCommand;
using CommandList = std::vector<ScriptCommand>;
// Structural equality (reals compared with ==, so a NaN operand never equals).
bool operator==(const ScriptCommand& a, const ScriptCommand& b);

// The operator of an IF condition.
enum class CompareOp : std::uint8_t { Gt, Lt, Ge, Le, Eq, Ne };

// Why a block stopped reading lines.
enum class BlockEnd : std::uint8_t { EndOfText, End, Else, EndIf, Catch, EndTry };

// Mouse buttons in the order of the stored macro records (left, right, middle).
using MouseButton = storage::MouseButton;

// One error found in a script text. `line` is 1-based and counts blank and
// comment lines.
struct ParseError {
  std::string message;
  std::uint64_t line = 0;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

namespace cmd {

using platform::HookKey;

struct Wait {
  std::uint64_t ms = 0;
  friend bool operator==(const Wait&, const Wait&) = default;
};
struct Key {
  HookKey key = HookKey::Unknown;
  friend bool operator==(const Key&, const Key&) = default;
};
struct KeyDown {
  HookKey key = HookKey::Unknown;
  friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
struct KeyUp {
  HookKey key = HookKey::Unknown;
  friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
struct Type {
  std::string text;
  friend bool operator==(const Type&, const Type&) = default;
};
struct MouseMove {
  double x = 0, y = 0;
  friend bool operator==(const MouseMove&, const MouseMove&) = default;
};  // not rounded
// `double_click` is the "double" field of the language ("double" is reserved in C++).
struct Click {
  MouseButton button = MouseButton::Left;
  bool double_click = false;
  friend bool operator==(const Click&, const Click&) = default;
};
struct MouseDown {
  MouseButton button = MouseButton::Left;
  friend bool operator==(const MouseDown&, const MouseDown&) = default;
};
struct MouseUp {
  MouseButton button = MouseButton::Left;
  friend bool operator==(const MouseUp&, const MouseUp&) = default;
};
struct Scroll {
  std::int64_t dx = 0, dy = 0;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};  // dx positive to the right, dy positive upward
struct Loop {
  CommandList body;
  std::uint32_t count = 0;
  friend bool operator==(const Loop&, const Loop&) = default;
};  // count 0: endless
struct Set {
  std::string var;
  double value = 0;
  friend bool operator==(const Set&, const Set&) = default;
};
struct Add {
  std::string var;
  double value = 0;
  friend bool operator==(const Add&, const Add&) = default;
};
struct Sub {
  std::string var;
  double value = 0;
  friend bool operator==(const Sub&, const Sub&) = default;
};
struct Mul {
  std::string var;
  double value = 0;
  friend bool operator==(const Mul&, const Mul&) = default;
};
struct Div {
  std::string var;
  double value = 0;
  friend bool operator==(const Div&, const Div&) = default;
};
struct If {
  std::string var;
  CompareOp op = CompareOp::Eq;
  double value = 0;
  CommandList then_body;
  CommandList else_body;  // empty without ELSE
  friend bool operator==(const If&, const If&) = default;
};
struct ClipSet {
  std::string text;
  friend bool operator==(const ClipSet&, const ClipSet&) = default;
};
struct ClipGet {
  std::string var;
  friend bool operator==(const ClipGet&, const ClipGet&) = default;
};
struct TypeVar {
  std::string var;
  friend bool operator==(const TypeVar&, const TypeVar&) = default;
};
struct WinFocus {
  std::string title;
  friend bool operator==(const WinFocus&, const WinFocus&) = default;
};
struct WinMinimize {
  std::string title;
  friend bool operator==(const WinMinimize&, const WinMinimize&) = default;
};
struct WinMaximize {
  std::string title;
  friend bool operator==(const WinMaximize&, const WinMaximize&) = default;
};
struct WinRestore {
  std::string title;
  friend bool operator==(const WinRestore&, const WinRestore&) = default;
};
struct WinClose {
  std::string title;
  friend bool operator==(const WinClose&, const WinClose&) = default;
};
struct Call {
  std::string name;
  friend bool operator==(const Call&, const Call&) = default;
};
struct Play {
  std::string name;
  friend bool operator==(const Play&, const Play&) = default;
};
struct FindImage {
  std::string name, x_var, y_var;
  std::optional<std::string> threshold;  // a variable's name or a number, resolved at run time
  friend bool operator==(const FindImage&, const FindImage&) = default;
};
struct WaitImage {
  std::string name, x_var, y_var;
  std::uint64_t timeout_ms = 5000;
  std::optional<std::string> threshold;
  friend bool operator==(const WaitImage&, const WaitImage&) = default;
};
struct MouseMoveVar {
  std::string x_var, y_var;
  friend bool operator==(const MouseMoveVar&, const MouseMoveVar&) = default;
};
struct HttpGet {
  std::string url, var;
  friend bool operator==(const HttpGet&, const HttpGet&) = default;
};
struct HttpPost {
  std::string url, body_var, var;
  friend bool operator==(const HttpPost&, const HttpPost&) = default;
};
struct Print {
  std::string text;
  friend bool operator==(const Print&, const Print&) = default;
};
struct Break {
  friend bool operator==(const Break&, const Break&) = default;
};
struct Random {
  std::string var;
  double min = 0, max = 0;
  friend bool operator==(const Random&, const Random&) = default;
};
struct OcrRegion {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const OcrRegion&, const OcrRegion&) = default;
};
struct Ocr {
  std::string var;
  std::optional<OcrRegion> region;
  friend bool operator==(const Ocr&, const Ocr&) = default;
};  // no region: whole screen
struct Notify {
  std::string text;
  friend bool operator==(const Notify&, const Notify&) = default;
};
struct ReadFile {
  std::string path, var;
  friend bool operator==(const ReadFile&, const ReadFile&) = default;
};
struct WriteFile {
  std::string path, var;
  friend bool operator==(const WriteFile&, const WriteFile&) = default;
};
struct Prompt {
  std::string message, var;
  friend bool operator==(const Prompt&, const Prompt&) = default;
};
struct WinWait {
  std::string title;
  std::uint64_t timeout_ms = 10000;
  friend bool operator==(const WinWait&, const WinWait&) = default;
};
struct StrLen {
  std::string str_var, num_var;
  friend bool operator==(const StrLen&, const StrLen&) = default;
};
struct StrContains {
  std::string str_var, search, num_var;
  friend bool operator==(const StrContains&, const StrContains&) = default;
};
struct StrReplace {
  std::string var, search, replacement;
  friend bool operator==(const StrReplace&, const StrReplace&) = default;
};
struct WaitColor {
  std::int32_t x = 0, y = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  std::uint64_t timeout_ms = 5000;
  friend bool operator==(const WaitColor&, const WaitColor&) = default;
};
struct GetColor {
  std::string r_var, g_var, b_var;
  std::int32_t x = 0, y = 0;
  friend bool operator==(const GetColor&, const GetColor&) = default;
};
struct Try {
  CommandList body;
  std::optional<std::string> catch_var;  // without leading "$"
  CommandList catch_body;                // empty without CATCH
  friend bool operator==(const Try&, const Try&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace cmd

// The alternatives in the order of language.json's rows, so index() is the
// command's row (Wait 0 ... Error 47).
using ScriptCommandVariant = CommandKinds<std::variant>;

// A std::variant, so std::visit, std::get_if and index() work on it directly;
// the kinds are named inside it too, as ScriptCommand::Wait and so on.
struct ScriptCommand : ScriptCommandVariant, CommandKindNames {
  using ScriptCommandVariant::ScriptCommandVariant;
  using ScriptCommandVariant::operator=;

  const ScriptCommandVariant& variant() const { return *this; }
  ScriptCommandVariant& variant() { return *this; }
};

// The keyword that produces a command ("WAIT", "KEY_DOWN", ...).
const char* command_keyword(const ScriptCommand& command);

}  // namespace velistra::script
