import assert from "node:assert/strict";

import { scriptRecord } from "./harness.mjs";

const PAST = "2026-01-01T00:00:00Z";

// Two intervals and a one-shot due at the same moment: one run at a time, in
// list order whatever their due times, each started when the one before has ended; a schedule
// counts as run (its last run, the one-shot's end) only from its start.
export function dueTogether() {
  const target = (n) => scriptRecord(`cccccccc-e2e0-4000-8000-00000000010${n}`, `due ${n}`, "WAIT 1500");
  const scripts = [target(1), target(2), target(3)];
  const schedule = (n, trigger, next) => ({
    id: `bbbbbbbb-e2e0-4000-8000-00000000010${n}`, name: `s${n}`, target_type: "script", target_id: scripts[n - 1].id,
    trigger, speed: 1, loop_count: 1, enabled: true, created_at: PAST, last_run_at: null, next_run_at: next,
  });
  const schedules = [
    schedule(1, { type: "interval", interval_secs: 3600 }, "2026-01-01T00:00:20Z"),
    schedule(2, { type: "once", run_at: PAST }, PAST),
    schedule(3, { type: "interval", interval_secs: 3600 }, "2026-01-01T00:00:10Z"),
  ];
  return { scripts, schedules, order: ["due 1", "due 2", "due 3"] };
}

export function checkDueTogether(log, stored, order) {
  assert.deepEqual(log.map((e) => [e.name, e.status]).reverse(), order.map((n) => [n, "ok"]));
  const started = stored.map((s) => Date.parse(s.last_run_at));
  for (let i = 1; i < started.length; ++i) assert.ok(started[i] - started[i - 1] >= 1500, started.join(" "));
  assert.equal(stored[1].enabled, false);
  assert.equal(stored[1].next_run_at ?? null, null);
  for (const i of [0, 2]) assert.equal(Date.parse(stored[i].next_run_at) - Date.parse(stored[i].last_run_at), 3600000);
}

