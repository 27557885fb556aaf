#pragma once
// Replaces an executable in one step: the new contents are written to a file
// beside it, synced and renamed over it. A failure at any step leaves the old
// file as it was and removes the new one.
#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace velistra::update {

// The new file takes the old one's permission bits (0755 when there is none).
Status install_executable(const std::filesystem::path& target, std::string_view contents);

// Removes the half-written ".<name>.update-*" files beside `target` that an
// install killed midway left; one that an install still writes (it holds
// the file's lock) stays.
void remove_stale_updates(const std::filesystem::path& target);

}  // namespace velistra::update
