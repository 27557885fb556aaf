import { loadavg } from 'node:os';
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { FIRST_RUN_SEEN, browserSuite, type OpenedPage } from './harness';

// The native record hotkey reaches this page as an event (a key the page cannot name itself),
// so a recording started and stopped by it ends with the recorded macro selected.
const SETTINGS = {
  record_hotkey: 'PAUSE',
  play_hotkey: 'F5',
  pause_hotkey: 'F6',
  find_image_threshold: 0.85,
  mouse_move_interval_ms: 0,
  use_relative_coords: false,
  mcp_port: 39000,
};

const T = '2025-01-15T05:30:05+00:00';

/**
 * Opens the main page with a recorded macro of `count` events selected. The fake native side
 * keeps the macro and applies the step edits to it.
 */
async function openMacro(open: (o?: object) => Promise<OpenedPage>, count: number, kinds = 'mixed') {
  const opened = await open({ storage: FIRST_RUN_SEEN, answers: { get_settings: SETTINGS } });
  await opened.mock(
    (m, arg) => {
      const { count, kinds, T } = arg as { count: number; kinds: string; T: string };
      const events: Record<string, unknown>[] = [];
      for (let i = 0; i < count; i++) {
        if (kinds === 'waits' || i % 5 === 4) events.push({ type: 'wait', delay: i });
        else if (i % 5 === 0) events.push({ type: 'key_down', delay: 10, vk: 65 + (i % 26) });
        else events.push({ type: 'mouse_move', delay: 5, x: i, y: i * 2 });
      }
      const macro = {
        version: 1,
        id: 'm1',
        name: 'Big',
        description: '',
        created_at: T,
        updated_at: T,
        events,
        folder: null,
        coord_origin: null,
      };
      const meta = () => [{ id: 'm1', name: 'Big', event_count: macro.events.length, updated_at: T, folder: null }];
      const edit = (change: () => void) => {
        change();
        return macro;
      };
      type A = Record<string, number> & { event: unknown };
      m.answer('list_macros', meta)
        .answer('stop_recording', macro)
        .answer('load_macro', () => macro)
        .answer('update_macro_event', (a: A) => edit(() => (events[a.index!] = a.event as never)))
        .answer('move_macro_event', (a: A) => edit(() => events.splice(a.to!, 0, events.splice(a.from!, 1)[0]!)))
        .answer('delete_macro_event', (a: A) => edit(() => events.splice(a.index!, 1)));
      m.emit('recording_toggle_requested');
    },
    { count, kinds, T },
  );
  await opened.page.waitForSelector('text=Recording…');
  await opened.mock((m) => m.emit('recording_toggle_requested'));
  await opened.page.waitForSelector('[data-view="macro"] [data-row-start]');
  return opened;
}

/** The time from a click to the frame after `selector` shows `text`, in milliseconds. */
function timeToFrame(page: Page, click: string, selector: string, text: string): Promise<number> {
  return page.evaluate(
    ({ click, selector, text }) =>
      new Promise<number>((resolve) => {
        const start = performance.now();
        (document.querySelector(click) as HTMLElement).click();
        const check = () => {
          if (document.querySelector(selector)?.textContent?.includes(text)) {
            requestAnimationFrame(() => resolve(performance.now() - start));
          } else requestAnimationFrame(check);
        };
        check();
      }),
    { click, selector, text },
  );
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

browserSuite('editors', (open) => {
  it('draws only the rows in view of a 50,000-step macro, scrolls it, and edits a step in place', async () => {
    const { page, screenshot } = await openMacro(open, 50_000, 'waits');
    const scroller = '[data-step-scroll]';
    expect(await page.locator('[data-row-start]').count()).toBeLessThan(120);

    // To the end: the last step is drawn at the bottom.
    const scrollMs = await page.evaluate(
      (sel) =>
        new Promise<number>((resolve) => {
          const el = document.querySelector(sel) as HTMLElement;
          const start = performance.now();
          el.scrollTop = el.scrollHeight;
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        }),
      scroller,
    );
    await page.waitForSelector('[data-row-start="49999"]');
    expect(await page.locator('[data-row-start]').count()).toBeLessThan(120);
    await screenshot('macro-50000-end');

    // Edits in the middle: the delay of one step, five times; each answer carries the whole macro.
    await page.evaluate((sel) => {
      const el = document.querySelector(sel) as HTMLElement;
      el.scrollTop = el.scrollHeight / 2;
    }, scroller);
    const times: number[] = [];
    for (let k = 0; k < 5; k++) {
      const index = Number(await page.locator('[data-row-start]').nth(20).getAttribute('data-row-start'));
      const row = page.locator(`[data-row-start="${index}"]`);
      await row.hover();
      await row.getByTitle('Edit').click();
      const delay = page.getByLabel('Delay (ms)');
      await delay.fill(String(900_000 + k));
      times.push(
        await timeToFrame(page, '[data-step-editor] .btn-primary', `[data-row-start="${index}"]`, `${900_000 + k}ms`),
      );
    }
    const load = loadavg()[0]!.toFixed(2);
    // The mock bridge copies every answer through JSON, as the real bridge parses the native
    // side's JSON text: that part of an edit's time is the bridge's, not the list's.
    const copyMs = await page.evaluate(() => {
      const events = Array.from({ length: 50_000 }, (_, i) => ({ type: 'wait', delay: i }));
      const runs: number[] = [];
      for (let k = 0; k < 5; k++) {
        const start = performance.now();
        JSON.parse(JSON.stringify({ events }));
        runs.push(performance.now() - start);
      }
      return runs.sort((a, b) => a - b)[2]!;
    });
    console.log(
      `50,000-step macro: scroll to the end ${scrollMs.toFixed(0)} ms; step edit to the next frame ` +
        `median ${median(times).toFixed(0)} ms (${times.map((t) => t.toFixed(0)).join(', ')}), ` +
        `the mock bridge's JSON copy of one such answer alone ${copyMs.toFixed(0)} ms; load ${load}`,
    );
    await screenshot('macro-50000-edited');
  });

  it('shows steps, groups and the add form, and moves a dragged row to its place', async () => {
    const { page, mock, screenshot } = await openMacro(open, 12);
    await page.locator('[data-row-start="1"]').hover();
    await page.locator('[data-row-start="1"]').getByTitle('Expand Steps').click();
    await page.locator('[data-insert-zone]').nth(4).click();
    await page.getByLabel('kind').selectOption('key_down');
    await page.getByLabel('Key').fill('f5');
    expect(await page.getByLabel('Key').inputValue()).toBe('F5');
    await screenshot('macro-steps');
    await page.getByRole('button', { name: 'Cancel' }).click();

    // The key row 5 dragged by its handle onto the upper half of row 10 lands before it.
    const handle = page.locator('[data-row-start="5"] [data-drag-handle]');
    await page.locator('[data-row-start="5"]').hover();
    const box = (await handle.boundingBox())!;
    const target = (await page.locator('[data-row-start="10"]').boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 2, target.y + 2, { steps: 5 });
    await screenshot('macro-drag');
    await page.mouse.up();
    await expect
      .poll(() => mock((m) => m.calls.filter((c) => c.cmd === 'move_macro_event').map((c) => c.args)))
      .toEqual([{ id: 'm1', from: 5, to: 9 }]);
  });

  it('brings the add form opened below the visible rows into view, with its Add button', async () => {
    const { page, screenshot } = await openMacro(open, 40);
    const scroller = page.locator('[data-step-scroll]');
    const area = (await scroller.boundingBox())!;
    // The last insertion point drawn inside the visible part of the list.
    const zones = page.locator('[data-insert-zone]');
    let last = -1;
    for (let i = 0; i < (await zones.count()); i++) {
      const b = await zones.nth(i).boundingBox();
      if (b && b.y + b.height <= area.y + area.height) last = i;
    }
    await zones.nth(last).click();
    for (const kind of ['wait', 'mouse_down']) {
      await page.getByLabel('kind').selectOption(kind);
      const add = (await page.locator('[data-add-step]').getByRole('button', { name: 'Add' }).boundingBox())!;
      expect(add.y + add.height, kind).toBeLessThanOrEqual(area.y + area.height);
      expect(add.y, kind).toBeGreaterThanOrEqual(area.y);
    }
    await screenshot('macro-add-form-in-view');
  });

  it('edits a script: typing, Tab, Enter keeping the indent, live validation of the newest text, Ctrl+S', async () => {
    const { page, mock, screenshot } = await openMacro(open, 4);
    await mock((m, T) => {
      let content = 'WAIT 1';
      const script = () => ({
        id: 's1',
        name: 'Big_SCR',
        description: '',
        content,
        created_at: T,
        updated_at: T,
        folder: null,
      });
      m.answer('macro_to_script', 'WAIT 1')
        .answer('save_script', script)
        .answer('list_scripts', () => [{ id: 's1', name: 'Big_SCR', updated_at: T, folder: null }])
        .answer('load_script', script)
        .answer('update_script', (a: { content?: string }) => {
          if (a.content !== undefined) content = a.content;
          return null;
        })
        // An answer about a text that ends in "x" arrives late, after the answers to newer texts.
        .answer('validate_script', (a: { content: string }) =>
          a.content.endsWith('x')
            ? new Promise((r) =>
                setTimeout(() => {
                  r([{ line: 9, message: 'stale answer' }]);
                  (window as { staleAnswered?: boolean }).staleAnswered = true;
                }, 400),
              )
            : a.content.includes('BAD')
              ? [{ line: 4, message: "不明なコマンド: 'BAD'" }]
              : [],
        );
    }, T);
    await page.getByRole('button', { name: '→ Convert to SCR' }).click();
    await page.waitForSelector('[data-view="script"] .cm-content');
    await mock((m) => m.clearCalls());

    const editor = page.locator('.cm-content');
    await editor.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('LOOP 2');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.type('KEY A');
    await page.keyboard.press('Enter');
    await page.keyboard.type('x');
    const asked = () => mock((m) => m.calls.filter((c) => c.cmd === 'validate_script').map((c) => c.args.content));
    // Checked once typing pauses; typing goes on while that answer is on its way.
    await expect.poll(asked).toHaveLength(1);
    await page.keyboard.press('Backspace');
    await page.keyboard.type('BAD');
    const text = 'WAIT 1\nLOOP 2\n  KEY A\n  BAD';
    await page.waitForSelector("text=Line 4: 不明なコマンド: 'BAD'");
    // One request per pause, each with the whole text, the next one only after the answer.
    expect(await asked()).toEqual(['WAIT 1\nLOOP 2\n  KEY A\n  x', text]);
    // The late answer about the older text changes nothing, once it has been handed over and drawn.
    await page.waitForFunction(() => (window as { staleAnswered?: boolean }).staleAnswered === true);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await page.locator('text=stale answer').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Save' }).isVisible()).toBe(true);
    await screenshot('script-editing');

    await page.keyboard.press('Control+s');
    await expect
      .poll(() => mock((m) => m.calls.filter((c) => c.cmd === 'update_script').map((c) => c.args)))
      .toEqual([{ id: 's1', content: text }]);
    await expect.poll(() => page.getByRole('button', { name: 'Save' }).count()).toBe(0);

    // The reference opens beside the editor.
    await page.getByRole('button', { name: '❓ Reference' }).click();
    await page.waitForSelector('[data-view="reference"]');
    await screenshot('script-reference');
  });

  it('shows the running line of the script and its printed lines', async () => {
    const { page, mock, screenshot } = await openMacro(open, 4);
    await mock((m, T) => {
      const content = 'LOOP 3\n  KEY TAB\nEND\n# note\n\nKEY A';
      const script = {
        id: 's1',
        name: 'Big_SCR',
        description: '',
        content,
        created_at: T,
        updated_at: T,
        folder: null,
      };
      m.answer('macro_to_script', content).answer('save_script', script).answer('load_script', script);
    }, T);
    await page.getByRole('button', { name: '→ Convert to SCR' }).click();
    await page.waitForSelector('[data-view="script"] .cm-content');
    // The play hotkey runs the selected script.
    await page.locator('[data-view="script"]').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('F5');
    await expect.poll(() => mock((m) => m.commandNames())).toContain('run_script');
    await mock((m) => {
      m.emit('script_progress', { step: 1, total: 2 });
      for (const line of ['one', 'two', 'three', '[ERROR] 行 6: x']) m.emit('script_print', line);
    });
    await page.waitForSelector('[data-view="running-script"]');
    expect(await page.locator('[data-running]').textContent()).toBe('KEY A');
    expect((await page.locator('[data-console-lines]').textContent())!.split('\n')).toEqual([
      'one',
      'two',
      'three',
      '[ERROR] 行 6: x',
    ]);
    // Each line stands on a line of its own.
    const box = (await page.locator('[data-console-lines]').boundingBox())!;
    expect(box.height).toBeGreaterThan(4 * 11);
    await screenshot('script-running');

    // After a burst of output the newest line is in view.
    await mock((m) => {
      for (let i = 1; i <= 2000; i++) m.emit('script_print', `line ${i}`);
    });
    await expect
      .poll(() => page.locator('[data-console-lines]').evaluate((el) => el.textContent!.split('\n').at(-1)))
      .toBe('line 2000');
    await expect
      .poll(() =>
        page.locator('[data-console-lines]').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight),
      )
      .toBeLessThan(2);
    await page.getByRole('button', { name: 'Clear' }).click();
    expect(await page.locator('[data-view="console"]').count()).toBe(0);
  });
});
