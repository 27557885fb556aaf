import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { browserSuite, type MockControls } from './harness';

// The first-run dialogs would lie over the views under test.
const SEEN = { velistra_help_seen: '1', velistra_onboarding_v1: '1', velistra_platform_setup_v1: '1' };

const meta = (id: string, name: string, folder: string | null = null, event_count = 4) => ({
  id,
  name,
  event_count,
  updated_at: '2025-01-15T05:30:05Z',
  folder,
});

/**
 * Keeps the macro list in the page: "list_macros" answers it, "stop_recording" and
 * "set_macro_folder" change it, "load_macro" answers the listed macro. Runs inside the page.
 */
function keepMacros(m: MockControls, initial: unknown) {
  type Meta = { id: string; name: string; event_count: number; updated_at: string; folder: string | null };
  let macros = initial as Meta[];
  const data = (id: string, name: string) => ({
    version: 1,
    id,
    name,
    description: '',
    created_at: '2025-01-15T05:30:05Z',
    updated_at: '2025-01-15T05:30:05Z',
    events: [],
    folder: null,
    coord_origin: null,
  });
  m.answer('list_macros', () => macros);
  m.answer('load_macro', (a: { id: string }) => data(a.id, macros.find((x) => x.id === a.id)?.name ?? '?'));
  m.answer('stop_recording', (a: { name: string }) => {
    macros = [
      { id: 'rec', name: a.name, event_count: 12, updated_at: '2025-01-15T05:30:05Z', folder: null },
      ...macros,
    ];
    return data('rec', a.name);
  });
  m.answer('set_macro_folder', (a: { id: string; folder: string | null }) => {
    macros = macros.map((x) => (x.id === a.id ? { ...x, folder: a.folder } : x));
    return null;
  });
}

const rowIds = (page: Page) =>
  page.locator('[data-item-list] [data-item-id]').evaluateAll((els) => els.map((e) => e.getAttribute('data-item-id')));

const commands = (page: Page, name: string) =>
  page.evaluate((n) => window.__velistraMock!.calls.filter((c) => c.cmd === n).map((c) => c.args), name);

browserSuite('sidebar', (open) => {
  it('records, asks for the name, then lists the new macro at the top and selects it', async () => {
    const { page, mock, screenshot } = await open({ storage: SEEN, answers: { list_macros: [meta('a', 'Login')] } });
    await mock(keepMacros, [meta('a', 'Login')]);
    await page.getByRole('button', { name: /Start Recording/ }).click();
    await page.getByText('Recording...').waitFor();
    await screenshot('sidebar-recording');
    await page.getByRole('button', { name: /Stop Recording/ }).click();
    const field = page.getByPlaceholder('Macro name (optional)');
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await field.fill('Invoice run');
    await screenshot('sidebar-name-prompt');
    await field.press('Enter');
    await page.locator('[data-item-id="rec"][aria-selected="true"]').waitFor();
    expect(await rowIds(page)).toEqual(['rec', 'a']);
    expect(await commands(page, 'stop_recording')).toEqual([{ name: 'Invoice run' }]);
    expect(await commands(page, 'load_macro')).toEqual([{ id: 'rec' }]);
    await screenshot('sidebar-saved');
  });

  it('reorders by dragging a row by its handle, with a floating copy while dragging', async () => {
    const macros = [meta('a', 'Alpha'), meta('b', 'Bravo'), meta('c', 'Charlie'), meta('d', 'Delta')];
    const { page, screenshot } = await open({ storage: SEEN, answers: { list_macros: macros } });
    await page.locator('[data-item-id="d"]').waitFor();
    const handle = page.locator('[data-item-id="a"] [data-drag-handle]');
    const from = (await handle.boundingBox())!;
    const to = (await page.locator('[data-item-id="c"]').boundingBox())!;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, to.y + to.height / 2, { steps: 6 });
    expect(await page.locator('[data-drag-copy]').count()).toBe(1);
    expect(await page.locator('[data-item-id="c"]').getAttribute('data-dragover')).toBe('true');
    await screenshot('sidebar-dragging');
    await page.mouse.up();
    expect(await page.locator('[data-drag-copy]').count()).toBe(0);
    expect(await rowIds(page)).toEqual(['b', 'c', 'a', 'd']);
    // Dropped outside every row: nothing moves.
    const b = (await page.locator('[data-item-id="b"] [data-drag-handle]').boundingBox())!;
    await page.mouse.move(b.x + 2, b.y + 2);
    await page.mouse.down();
    await page.mouse.move(b.x + 2, 590, { steps: 4 });
    await page.mouse.up();
    expect(await rowIds(page)).toEqual(['b', 'c', 'a', 'd']);
    expect(await page.locator('[data-item-id="b"]').evaluate((el) => (el as HTMLElement).style.opacity)).toBe('');
  });

  it('deleting a folder moves its items to the top level after asking', async () => {
    const macros = [meta('a', 'Alpha'), meta('b', 'Bravo', 'Work'), meta('c', 'Charlie', 'Work')];
    const { page, mock, screenshot } = await open({ storage: SEEN, answers: { list_macros: macros } });
    await mock(keepMacros, macros);
    const questions: string[] = [];
    page.on('dialog', (d) => {
      questions.push(d.message());
      void d.accept();
    });
    const header = page.locator('[data-folder="Work"]');
    await header.hover();
    await screenshot('sidebar-folder');
    await header.getByRole('button', { name: 'Delete folder' }).click();
    await expect.poll(() => page.locator('[data-folder]').count()).toBe(0);
    expect(questions).toEqual(['Delete folder "Work"? (Items will be moved to root)']);
    expect(await commands(page, 'set_macro_folder')).toEqual([
      { id: 'b', folder: null },
      { id: 'c', folder: null },
    ]);
    expect(await commands(page, 'delete_macro')).toEqual([]);
    expect((await rowIds(page)).sort()).toEqual(['a', 'b', 'c']);
  });

  it('asks before an import replaces everything, and imports nothing when declined', async () => {
    const { page, screenshot } = await open({
      storage: SEEN,
      answers: {
        list_macros: [meta('a', 'Alpha'), meta('b', 'Bravo')],
        import_data: { macro_count: 5, script_count: 2, skipped: 0 },
      },
    });
    await page.locator('[data-item-id="b"]').waitFor();
    const questions: string[] = [];
    let accept = false;
    page.on('dialog', (d) => {
      questions.push(d.message());
      void (accept ? d.accept() : d.dismiss());
    });
    const replace = async () => {
      await page.getByRole('button', { name: 'More' }).click();
      await page.getByText('📥 Import').click();
      await page.getByRole('button', { name: 'Overwrite' }).click();
    };
    await page.getByRole('button', { name: 'More' }).click();
    await page.getByText('📥 Import').click();
    await screenshot('sidebar-import-method');
    await page.getByRole('button', { name: 'Overwrite' }).click();
    expect(questions).toEqual([
      'Overwrite deletes all 2 macro(s) and 0 script(s) and replaces them with the backup. Continue?',
    ]);
    expect(await commands(page, 'import_data')).toEqual([]);
    accept = true;
    await replace();
    await page.getByText('✓ Imported 5 macro(s) / 2 script(s)').waitFor();
    expect(await commands(page, 'import_data')).toEqual([{ mode: 'replace' }]);
  });
});

browserSuite('control bar and history', (open) => {
  it('plays with a custom speed and shows the progress', async () => {
    const { page, mock, screenshot } = await open({ storage: SEEN, answers: { list_macros: [meta('a', 'Alpha')] } });
    await mock(keepMacros, [meta('a', 'Alpha')]);
    await page.locator('[data-item-id="a"]').click();
    await page.locator('[data-item-id="a"][aria-selected="true"]').waitFor();
    await page.locator('[data-select="speed"] select').selectOption('__custom');
    await page.locator('[data-select="speed"] input').fill('1.5');
    await page.keyboard.press('Enter');
    expect(await page.locator('[data-select="speed"] select option:checked').textContent()).toBe('×1.5');
    await page.getByRole('button', { name: 'Play (F5)' }).click();
    await page.waitForFunction(() => window.__velistraMock!.isReady());
    await mock((m) => m.emit('playback_progress', { step_index: 1, total: 4 }));
    await page.getByText('2 / 4').waitFor();
    await screenshot('control-bar-playing');
    expect(await commands(page, 'start_playback')).toEqual([{ id: 'a', speed: 1.5, loopCount: 1 }]);
  });

  it('shows the execution log with green, yellow and red dots and the kind badges', async () => {
    const entry = (id: string, name: string, target_type: string, status: string) => ({
      id,
      name,
      target_type,
      started_at: '2025-01-15T05:30:05Z',
      status,
    });
    const { page, screenshot } = await open({
      storage: SEEN,
      answers: {
        list_log_entries: [
          entry('1', 'Invoice run', 'macro', 'ok'),
          entry('2', 'Cleanup', 'script', 'stopped'),
          entry('3', 'Report', 'script', 'error'),
        ],
      },
    });
    await page.getByRole('button', { name: 'History' }).click();
    await page.getByText('Execution History').waitFor();
    const rows = await page
      .locator('[data-log-status]')
      .evaluateAll((els) =>
        els.map((el) => [
          el.getAttribute('data-log-status'),
          getComputedStyle(el.querySelector('[data-status-dot]')!).backgroundColor,
          el.querySelector('span:nth-child(2)')!.textContent,
          getComputedStyle(el.querySelector('span:nth-child(2)')!).color,
        ]),
      );
    expect(rows).toEqual([
      ['ok', 'rgb(74, 222, 128)', 'REC', 'rgb(96, 165, 250)'],
      ['stopped', 'rgb(250, 204, 21)', 'SCR', 'rgb(192, 132, 252)'],
      ['error', 'rgb(248, 113, 113)', 'SCR', 'rgb(192, 132, 252)'],
    ]);
    await screenshot('history');
    expect(await commands(page, 'list_log_entries')).toEqual([{ limit: 100 }]);
  });
});
