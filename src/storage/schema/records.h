#pragma once
// Every record of the data model.
#include "storage/schema/backup.h"
#include "storage/schema/log_entry.h"
#include "storage/schema/macro.h"
#include "storage/schema/schedule.h"
#include "storage/schema/script.h"
#include "storage/schema/settings.h"
#include "storage/schema/timestamp.h"
