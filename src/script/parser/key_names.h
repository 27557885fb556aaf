#pragma once
// Key names as users write them in scripts and hotkey settings.
#include <optional>
#include <string_view>

#include "platform/hook_key.h"

namespace velistra::script {

// The key a name stands for, after full Unicode upper-casing; nothing for a
// name outside the table. The text is not trimmed: "F9 " names nothing.
std::optional<platform::HookKey> parse_key_name(std::string_view name);

}  // namespace velistra::script
