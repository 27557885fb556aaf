#pragma once
// The parsed form of a script: one ScriptCommand per command line, blocks
// (LOOP, IF, TRY) holding their bodies as nested command lists. Commands own
// all their texts and never change after parsing. The kinds' structs are
// generated from their rows' fields in language.json.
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

// OCR's rectangle of the screen.
struct OcrRegion {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const OcrRegion&, const OcrRegion&) = default;
};

}  // namespace cmd

}  // namespace velistra::script

// Each kind's struct, from the fields of its row in language.json.
#include "script/command_structs.h"

namespace velistra::script {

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
