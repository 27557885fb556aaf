#include "script/parser/script_command.h"

#include <array>

namespace velistra::script {

namespace {

constexpr std::array<const char*, std::variant_size_v<ScriptCommandVariant>> kKeywords = {
    "WAIT",         "KEY",         "KEY_DOWN",   "KEY_UP",       "TYPE",         "MOUSE_MOVE",
    "CLICK",        "MOUSE_DOWN",  "MOUSE_UP",   "SCROLL",       "LOOP",         "SET",
    "ADD",          "SUB",         "MUL",        "DIV",          "IF",           "CLIP_SET",
    "CLIP_GET",     "TYPE_VAR",    "WIN_FOCUS",  "WIN_MINIMIZE", "WIN_MAXIMIZE", "WIN_RESTORE",
    "WIN_CLOSE",    "CALL",        "PLAY",       "FIND_IMAGE",   "WAIT_IMAGE",   "MOUSE_MOVE_VAR",
    "HTTP_GET",     "HTTP_POST",   "PRINT",      "BREAK",        "RANDOM",       "OCR",
    "NOTIFY",       "READ_FILE",   "WRITE_FILE", "PROMPT",       "WIN_WAIT",     "STR_LEN",
    "STR_CONTAINS", "STR_REPLACE", "WAIT_COLOR", "GET_COLOR",    "TRY",          "ERROR",
};

}  // namespace

const char* command_keyword(const ScriptCommand& command) { return kKeywords.at(command.index()); }

bool operator==(const ScriptCommand& a, const ScriptCommand& b) { return a.variant() == b.variant(); }

}  // namespace velistra::script
