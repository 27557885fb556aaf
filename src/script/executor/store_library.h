#pragma once
// The executor's view of the data folder: the script and macro stores, the
// template images and the settings, read anew on every call.
#include <memory>

#include "script/executor/exec_context.h"
#include "storage/schema/macro.h"

namespace velistra::script {

std::shared_ptr<ScriptLibrary> store_library();

// The environment of a real run: the given desktop, the data folder's
// stores, the working folder and profile folders for files, the guarded
// HTTP client, NOTIFY boxes on threads of their own.
ExecEnv make_exec_env(platform::Platform platform);

}  // namespace velistra::script
