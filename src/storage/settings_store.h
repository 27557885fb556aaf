#pragma once
// "settings.json". Callers of save_settings hold the settings lock of the
// application state, which serialises the writes.
#include "core/error.h"
#include "storage/paths.h"
#include "storage/schema/settings.h"

namespace velistra::storage {

// Missing file: the defaults. Unreadable: an error. Damaged: the defaults after
// a diagnostic line.
Result<AppSettings> load_settings();
// A damaged file is kept aside as "settings.json.bad" before it is replaced.
Status save_settings(const AppSettings& settings);

}  // namespace velistra::storage
