#pragma once
// The executor's view of the data folder: the script and macro stores, the
// template images and the settings, read anew on every call.
#include <memory>

#include "script/executor/exec_context.h"
#include "storage/schema/macro.h"

namespace velistra::script {

std::shared_ptr<ScriptLibrary> store_library();

// A stored macro as PLAY replays it.
ReplayMacro replay_macro_from(const storage::MacroData& macro);

}  // namespace velistra::script
