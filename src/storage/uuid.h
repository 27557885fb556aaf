#pragma once
// Identifiers: random version-4 UUIDs from the system's random source, and the check
// that an id may become part of a file name.
#include <string>
#include <string_view>

#include "core/error.h"

namespace velistra::storage {

// 36 characters, lower-case hexadecimal, hyphenated, version digit 4.
std::string new_uuid_v4();

// Succeeds for a UUID text: five groups of 8, 4, 4, 4 and 12 hexadecimal digits
// (either case) joined by "-". Otherwise fails with a text quoting the id.
Status validate_uuid_id(std::string_view id);

}  // namespace velistra::storage
