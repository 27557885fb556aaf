#pragma once
// The executor's view of the data folder: the script and macro stores, the
// template images and the settings, read anew on every call.
#include <memory>

#include "script/executor/exec_context.h"
#include "storage/data_folder.h"

namespace velistra::script {

// The stores of `data`, which outlives every run given the library.
std::shared_ptr<ScriptLibrary> store_library(const storage::DataFolder& data);

// The environment of a real run: the given desktop, the data folder's
// stores, the working folder and profile folders for files (never the data
// folder itself), the guarded
// HTTP client, NOTIFY boxes on threads of their own.
ExecEnv make_exec_env(platform::Platform platform, const storage::DataFolder& data);

}  // namespace velistra::script
