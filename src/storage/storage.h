#pragma once
// Everything of the storage library.
#include "storage/atomic_write.h"
#include "storage/execution_log.h"
#include "storage/image_store.h"
#include "storage/macro_store.h"
#include "storage/paths.h"
#include "storage/schedule_store.h"
#include "storage/schema/records.h"
#include "storage/script_store.h"
#include "storage/settings_store.h"
#include "storage/uuid.h"
