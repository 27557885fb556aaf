#pragma once
// Schedule commands on the shared schedule list, which the scheduler's loops
// also read and change; every change is written to "schedules.json".
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "commands/registry.h"
#include "storage/schema/schedule.h"
#include "storage/schema/timestamp.h"

namespace velistra::commands {

// Writes "schedules.json"; tests put a failing writer in its place.
using SchedulesSaver = std::function<Status(const std::vector<storage::Schedule>&)>;

// The checks of a new schedule, in their order, and the schedule they give.
Result<storage::Schedule> build_schedule(const storage::CreateScheduleInput& input, storage::Timestamp now);

// A speed as plain decimal text: shortest round-trip digits, no exponent.
std::string plain_decimal(double value);

Status register_schedule_commands(CommandRegistry& registry);
// An empty saver: the data folder's schedule store.
Status register_schedule_commands(CommandRegistry& registry, SchedulesSaver save);

}  // namespace velistra::commands
