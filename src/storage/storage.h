#pragma once
// Everything of the storage library.
#include "storage/atomic_write.h"
#include "storage/data_folder.h"
#include "storage/schema/records.h"
#include "storage/uuid.h"
