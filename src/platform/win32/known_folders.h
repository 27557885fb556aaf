#pragma once
// The user's known folders, asked anew on every call (they may move).
#include <filesystem>

#include "core/error.h"

namespace velistra::platform::win32 {

enum class KnownFolder { RoamingAppData, LocalAppData, Profile };

// Fails when the system gives no such folder for the current user.
Result<std::filesystem::path> known_folder(KnownFolder folder);

}  // namespace velistra::platform::win32
