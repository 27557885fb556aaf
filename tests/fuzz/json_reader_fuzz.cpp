// The strict record readers on any UTF-8 text (what the stores hand them):
// they fail with a message or give records that write and read back equal.
#include "fuzz_target.h"

#include "core/utf8.h"
#include "storage/schema/backup.h"
#include "storage/schema/log_entry.h"
#include "storage/schema/macro.h"
#include "storage/schema/schedule.h"
#include "storage/schema/script.h"
#include "storage/schema/settings.h"

using namespace velistra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz_text(data, size);
  if (!is_valid_utf8(text)) return 0;
  if (auto bundle = storage::read_export_bundle(text)) {
    auto again = storage::read_export_bundle(storage::export_bundle_pretty_text(*bundle));
    FUZZ_CHECK(again && *again == *bundle);
  }
  if (auto settings = storage::parse_settings(text)) {
    auto again = storage::parse_settings(storage::settings_pretty_text(*settings));
    FUZZ_CHECK(again && *again == *settings);
  }
  (void)storage::parse_macro_index(text);
  (void)storage::parse_script_data(text);
  (void)storage::parse_schedules(text);
  (void)storage::parse_log_entries(text);
  return 0;
}
