#pragma once
// Where the data folder is: "$XDG_CONFIG_HOME/velistra", or
// "$HOME/.config/velistra" when XDG_CONFIG_HOME is unset or not absolute; on
// Windows "%APPDATA%\velistra" (the roaming application data folder).
// Read once, by the entry point, for the storage::DataFolder it hands down;
// nothing else reads these variables for the data folder.
#include <filesystem>

#include "core/error.h"

namespace velistra::app {

// storage::kNoDataDirText when neither variable gives an absolute folder.
Result<std::filesystem::path> data_dir_from_environment();

}  // namespace velistra::app
