/*
 * Looks up a command's keyword by its variant index and compares commands as variants.
 */
#include "script/parser/script_command.h"

namespace velistra::script {

// Only the count is checked here; the keywords must also follow the order of the alternatives.
static_assert(kCommandKeywords.size() == std::variant_size_v<ScriptCommandVariant>);

const char* command_keyword(const ScriptCommand& command) { return kCommandKeywords.at(command.index()); }

bool operator==(const ScriptCommand& a, const ScriptCommand& b) { return a.variant() == b.variant(); }

}  // namespace velistra::script
