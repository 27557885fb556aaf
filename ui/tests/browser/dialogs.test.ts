import { deflateSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { FIRST_RUN_SEEN, browserSuite, type OpenOptions } from './harness';

/** An RGBA PNG of the given size: four coloured quarters, so that a crop shows where it came from. */
function pngBase64(width: number, height: number): string {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff]! ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = y * (width * 4 + 1) + 1 + x * 4;
      rows.set([x < width / 2 ? 220 : 30, y < height / 2 ? 200 : 40, 90, 255], o);
    }
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]).toString('base64');
}

const dialog = (page: Page, name: string) => page.getByRole('dialog', { name });

async function openMore(page: Page, entry: string) {
  await page.getByTitle('More').click();
  await page.getByText(entry).click();
}

browserSuite('dialogs', (open) => {
  // The first-run dialogs are done, so that a test meets only the dialog it opens.
  const start = (options: OpenOptions = {}) => open({ storage: FIRST_RUN_SEEN, ...options });

  describe('first run', () => {
    it('shows the onboarding above the help, then runs the setup check once', async () => {
      const { page, mock, screenshot } = await open({
        answers: {
          check_platform_setup: {
            os: 'linux',
            xdotool: true,
            wmctrl: true,
            notify_send: true,
            zenity_or_kdialog: false,
            accessibility_granted: true,
            needs_setup: true,
          },
        },
      });
      const onboarding = dialog(page, 'Welcome to velistra');
      await expect.poll(() => onboarding.isVisible()).toBe(true);
      expect(await dialog(page, 'How to Use velistra').isVisible()).toBe(true);
      // The onboarding lies above: a click in its middle reaches it.
      await page.getByRole('button', { name: 'Next' }).click();
      expect(await mock((m) => m.commandNames())).not.toContain('check_platform_setup');
      await page.getByRole('button', { name: 'Skip' }).click();
      const setup = dialog(page, 'Setup');
      await expect.poll(() => setup.isVisible()).toBe(true);
      expect(await setup.locator('pre').textContent()).toBe('sudo apt install zenity');
      await screenshot('platform-setup-linux');
      await setup.getByRole('button', { name: 'Close' }).click();
      expect(
        await page.evaluate(() => [localStorage.velistra_onboarding_v1, localStorage.velistra_platform_setup_v1]),
      ).toEqual(['1', '1']);
      expect((await mock((m) => m.commandNames())).filter((c) => c === 'check_platform_setup')).toHaveLength(1);
    });
  });

  describe('onboarding', () => {
    const TITLES = ['Welcome to velistra', 'REC — Record Your Actions', 'SCR — Automate with Scripts'];
    it('keeps Next in one place through the steps, with every icon centred', async () => {
      const { page, screenshot } = await open({
        storage: { velistra_help_seen: '1', velistra_platform_setup_v1: '1' },
      });
      // Each step names the dialog by its title.
      const onboarding = page.getByRole('dialog').filter({ hasText: 'Skip' });
      await expect.poll(() => dialog(page, 'Welcome to velistra').isVisible()).toBe(true);
      const places: string[] = [];
      for (let step = 1; step <= 3; step++) {
        const next = page.getByRole('button', { name: step === 3 ? 'Get Started' : 'Next' });
        const box = (await next.boundingBox())!;
        places.push(`${Math.round(box.x)},${Math.round(box.y)},${Math.round(box.height)}`);
        // The icon's middle is the panel's middle, the glyphs' and the drawn one's alike.
        const offset = await onboarding.evaluate(
          (panel, title) => {
            const heading = [...panel.querySelectorAll('h2')].find((h) => h.textContent === title)!;
            const icon = heading.previousElementSibling!;
            const shown = (icon.querySelector('svg') ?? icon).getBoundingClientRect();
            const glyph = icon.querySelector('svg')
              ? shown
              : (() => {
                  const r = document.createRange();
                  r.selectNodeContents(icon);
                  return r.getBoundingClientRect();
                })();
            const p = panel.getBoundingClientRect();
            return Math.abs(glyph.left + glyph.width / 2 - (p.left + p.width / 2));
          },
          TITLES[step - 1]!,
        );
        expect(offset, `step ${step}`).toBeLessThan(3);
        if (step === 2) await screenshot('onboarding-step2');
        // A second click in the same place goes on.
        if (step < 3) await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      }
      expect(new Set(places).size, places.join(' ')).toBe(1);
    });
  });

  describe('settings', () => {
    it('captures a hotkey from a real key press and refuses keys it cannot use', async () => {
      const { page, mock, screenshot } = await start();
      await page.getByTitle('Settings').click();
      const settings = dialog(page, 'Settings');
      await screenshot('settings-appearance');
      await settings.getByRole('tab', { name: 'Hotkeys' }).click();
      await settings.locator('[data-slot="record"]').click();
      await screenshot('settings-capturing');
      await page.keyboard.press('AltRight');
      expect(await settings.getByRole('alert').textContent()).toBe('Unsupported key: AltRight');
      await settings.locator('[data-slot="record"]').click();
      await page.keyboard.press('F10');
      await expect
        .poll(() => mock((m) => m.calls.filter((c) => c.cmd.startsWith('set_'))))
        .toEqual([{ cmd: 'set_record_hotkey', args: { key: 'F10' } }]);
      await screenshot('settings-hotkeys');
    });

    it('copies the MCP address with a changed port once the clipboard has it', async () => {
      const { page, mock, screenshot } = await start({ answers: { get_mcp_token: 'abc123' } });
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.getByTitle('Settings').click();
      const settings = dialog(page, 'Settings');
      await settings.getByRole('tab', { name: 'Advanced' }).click();
      const port = settings.getByLabel('MCP Port');
      await port.fill('80');
      await port.press('Enter');
      expect(await settings.getByRole('alert').textContent()).toBe('Port must be between 1024 and 65535');
      await port.fill('39001');
      await port.press('Enter');
      await expect
        .poll(() => mock((m) => m.calls.filter((c) => c.cmd === 'set_mcp_port')))
        .toEqual([{ cmd: 'set_mcp_port', args: { port: 39001 } }]);
      await settings.getByRole('button', { name: 'Copy URL' }).click();
      await expect.poll(() => settings.getByRole('button', { name: 'Copied ✓' }).count()).toBe(1);
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('http://127.0.0.1:39001/mcp?token=abc123');
      expect(await settings.textContent()).not.toContain('abc123');
      await screenshot('settings-advanced');
    });
  });

  describe('scheduler', () => {
    it('creates a schedule, lists it, and shows a refusal in the form', async () => {
      const { page, mock, screenshot } = await start({
        answers: {
          list_macros: [{ id: 'm1', name: 'Login', event_count: 3, updated_at: '2030-01-01T00:00:00Z', folder: null }],
        },
      });
      await openMore(page, 'Scheduler');
      const scheduler = dialog(page, 'Scheduler');
      await scheduler.getByRole('button', { name: '＋ New Schedule' }).click();
      await scheduler.locator('[name="name"]').fill('Hourly');
      await scheduler.locator('[name="triggerType"]').selectOption('interval');
      await scheduler.getByRole('button', { name: 'Add' }).click();
      expect(await scheduler.getByRole('alert').textContent()).toBe('Please select a target');
      await scheduler.locator('[name="targetId"]').selectOption('m1');
      await mock((m) =>
        m.answer('list_schedules', [
          {
            id: 's1',
            name: 'Hourly',
            target_type: 'macro',
            target_id: 'm1',
            trigger: { type: 'interval', interval_secs: 3600 },
            speed: 1,
            loop_count: 1,
            enabled: true,
            created_at: '2030-01-01T00:00:00Z',
            last_run_at: null,
            next_run_at: '2030-01-01T01:00:00Z',
          },
        ]),
      );
      await scheduler.getByRole('button', { name: 'Add' }).click();
      await expect.poll(() => scheduler.locator('[data-schedule-id="s1"]').textContent()).toContain('Login · Every 1h');
      expect(await mock((m) => m.calls.find((c) => c.cmd === 'create_schedule')?.args)).toEqual({
        input: {
          name: 'Hourly',
          target_type: 'macro',
          target_id: 'm1',
          trigger_type: 'interval',
          speed: 1,
          loop_count: 1,
          interval_secs: 3600,
        },
      });
      await screenshot('scheduler-list');
      await mock((m) => m.fail('create_schedule', 'speed は 0.1 〜 10.0 の範囲で指定してください（指定値: 0）'));
      await scheduler.getByRole('button', { name: '＋ New Schedule' }).click();
      await scheduler.locator('[name="name"]').fill('Slow');
      await scheduler.locator('[name="speed"]').fill('');
      await scheduler.getByRole('button', { name: 'Add' }).click();
      await expect
        .poll(() => scheduler.getByRole('alert').textContent())
        .toBe('speed は 0.1 〜 10.0 の範囲で指定してください（指定値: 0）');
      await screenshot('scheduler-form-error');
    });
  });

  describe('template images', () => {
    const SHOT = pngBase64(1800, 1000);

    async function toCrop(page: Page) {
      await openMore(page, 'Template Images');
      await dialog(page, 'Template Images')
        .getByRole('button', { name: /Capture Region/ })
        .click();
      const capture = dialog(page, 'Capture Region');
      await expect.poll(() => capture.getAttribute('data-capture-step'), { timeout: 6000 }).toBe('crop');
      const canvas = capture.locator('canvas');
      await expect.poll(() => canvas.evaluate((c: HTMLCanvasElement) => c.width)).toBe(1800);
      return { capture, canvas };
    }

    async function drag(page: Page, from: [number, number], to: [number, number]) {
      await page.mouse.move(...from);
      await page.mouse.down();
      await page.mouse.move((from[0] + to[0]) / 2, (from[1] + to[1]) / 2);
      await page.mouse.move(...to);
      await page.mouse.up();
    }

    it('crops the screenshot at its own scale and saves the region under the trimmed name', async () => {
      const { page, mock, screenshot } = await start({
        answers: { capture_screen_base64: SHOT, list_images: [{ name: 'ok', filename: 'ok.png' }] },
      });
      const { capture, canvas } = await toCrop(page);
      const box = (await canvas.boundingBox())!;
      const scale = 1800 / box.width;
      expect(scale).toBeGreaterThan(1.5);
      // A drag of a few screen pixels is no selection.
      await drag(page, [box.x + 10, box.y + 10], [box.x + 11, box.y + 60]);
      expect(await capture.getAttribute('data-capture-step')).toBe('crop');
      // Dragged from lower right to upper left.
      await drag(page, [box.x + 300, box.y + 250], [box.x + 200, box.y + 150]);
      expect(await capture.getAttribute('data-capture-step')).toBe('name');
      await screenshot('capture-name');
      const name = capture.getByLabel('Image name (e.g. ok_button)');
      expect(await name.evaluate((el) => el === document.activeElement)).toBe(true);
      await name.fill('ok btn');
      await name.press('Enter');
      expect(await capture.getByRole('alert').textContent()).toBe('Image names cannot contain spaces');
      // Saving under a name that exists asks first; declining sends nothing.
      page.once('dialog', (d) => void d.dismiss());
      await name.fill('  ok  ');
      await name.press('Enter');
      expect(await mock((m) => m.commandNames())).not.toContain('save_image_region');
      await mock((m) =>
        m.answer('list_images', [
          { name: 'ok', filename: 'ok.png' },
          { name: 'ok_button', filename: 'ok_button.png' },
        ]),
      );
      await name.fill('  ok_button  ');
      await name.press('Enter');
      await expect.poll(() => dialog(page, 'Template Images').isVisible()).toBe(true);
      const saved = (await mock((m) => m.calls.find((c) => c.cmd === 'save_image_region')?.args))!;
      expect(saved.pngBase64).toBe(SHOT);
      expect(saved.name).toBe('ok_button');
      for (const [key, shown] of [
        ['cropX', 200],
        ['cropY', 150],
        ['cropW', 100],
        ['cropH', 100],
      ] as const) {
        expect(Math.abs((saved[key] as number) - Math.round(shown * scale)), key).toBeLessThanOrEqual(2);
        expect(Number.isInteger(saved[key]), key).toBe(true);
      }
      await expect.poll(() => page.locator('[data-image-name]').count()).toBe(2);
      await screenshot('images-after-save');
    });

    it('shows a refused save in the name bar and can redo the selection', async () => {
      const { page, mock } = await start({ answers: { capture_screen_base64: SHOT } });
      await mock((m) => m.fail('save_image_region', '画像の保存に失敗しました'));
      const { capture, canvas } = await toCrop(page);
      const box = (await canvas.boundingBox())!;
      await drag(page, [box.x + 20, box.y + 20], [box.x + 120, box.y + 90]);
      await capture.getByLabel('Image name (e.g. ok_button)').fill('shot');
      await capture.getByRole('button', { name: 'Save' }).click();
      await expect.poll(() => capture.getByRole('alert').textContent()).toBe('画像の保存に失敗しました');
      await capture.getByRole('button', { name: 'Redo' }).click();
      expect(await capture.getAttribute('data-capture-step')).toBe('crop');
    });

    it.each([
      ['the countdown', 'countdown', 'Escape'],
      ['the crop step', 'crop', '✕'],
      ['the name step', 'name', 'Escape'],
    ])('can be left during %s (%s) with %s, without saving or reloading', async (_what, step, way) => {
      const { page, mock } = await start({ answers: { capture_screen_base64: SHOT } });
      let capture;
      if (step === 'countdown') {
        // The page's timers on a clock of the test's own: the countdown's seconds pass at once.
        await page.clock.install();
        await openMore(page, 'Template Images');
        await dialog(page, 'Template Images')
          .getByRole('button', { name: /Capture Region/ })
          .click();
        capture = dialog(page, 'Capture Region');
      } else {
        const opened = await toCrop(page);
        capture = opened.capture;
        if (step === 'name') {
          const box = (await opened.canvas.boundingBox())!;
          await drag(page, [box.x + 20, box.y + 20], [box.x + 120, box.y + 90]);
        }
      }
      expect(await capture.getAttribute('data-capture-step')).toBe(step);
      await mock((m) => m.clearCalls());
      if (way === 'Escape') await page.keyboard.press('Escape');
      else await capture.getByRole('button', { name: 'Close' }).click();
      expect(await dialog(page, 'Template Images').isVisible()).toBe(true);
      if (step === 'countdown') await page.clock.runFor(3500);
      expect(await mock((m) => m.commandNames())).toEqual([]);
    });

    it('shows a failed screenshot and can still be left', async () => {
      const { page, mock, screenshot } = await start();
      await mock((m) => m.fail('capture_screen_base64', '幅・高さは正の値が必要です'));
      await openMore(page, 'Template Images');
      await dialog(page, 'Template Images')
        .getByRole('button', { name: /Capture Region/ })
        .click();
      const capture = dialog(page, 'Capture Region');
      await expect
        .poll(() => capture.getByRole('alert').textContent(), { timeout: 6000 })
        .toBe('幅・高さは正の値が必要です');
      await screenshot('capture-failed');
      await page.keyboard.press('Escape');
      expect(await dialog(page, 'Template Images').isVisible()).toBe(true);
    });
  });

  describe('help', () => {
    it('shows its five tabs and copies a snippet', async () => {
      const { page, screenshot } = await start({
        answers: {
          get_settings: {
            record_hotkey: 'F9',
            play_hotkey: 'F5',
            pause_hotkey: 'F6',
            find_image_threshold: 0.85,
            mouse_move_interval_ms: 0,
            use_relative_coords: false,
            mcp_port: 40000,
          },
        },
      });
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
      await page.getByTitle('Help').click();
      const help = dialog(page, 'How to Use velistra');
      // Each tab opens at its top, whatever the tab before was scrolled to.
      for (const tab of ['Intro', 'REC', 'SCR', 'Scheduler', 'MCP']) {
        await help.getByRole('tab', { name: tab }).click();
        const panel = help.getByRole('tabpanel');
        expect(await panel.evaluate((el) => el.scrollTop), tab).toBe(0);
        await screenshot(`help-${tab.toLowerCase()}`);
        expect(await panel.evaluate((el) => ((el.scrollTop = el.scrollHeight), el.scrollTop)), tab).toBeGreaterThan(0);
      }
      const endpoint = help.locator('pre').first();
      await endpoint.hover();
      await help.getByRole('button', { name: 'Copy' }).first().click();
      await expect.poll(() => help.getByRole('button', { name: 'Copy' }).first().textContent()).toBe('✓');
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
        'http://127.0.0.1:40000/mcp?token=<token>',
      );
    });
  });
});
