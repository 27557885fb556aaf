#pragma once
// On Windows the installer replaces the program: the update facility hands
// the verified installer over and the program ends.
#ifdef _WIN32
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace velistra::update {

// Writes `installer` to a new file in the user's temporary folder
// ("velistra-<version>-setup-<random>.exe") and starts it in its passive
// mode with this process's id (/PASSIVE /PID=<id>): it waits for this
// process to end before it replaces any file, then starts the program
// again. Gives the file's path.
Result<std::filesystem::path> start_passive_installer(std::string_view installer, std::string_view version);

}  // namespace velistra::update
#endif
