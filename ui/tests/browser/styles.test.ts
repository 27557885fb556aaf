import { expect, it } from 'vitest';
import { FIRST_RUN_SEEN, browserSuite } from './harness';

// Markup of the program's own style classes, put into the built page.
const SAMPLE = `
<div id="sample" style="position:fixed;inset:0;z-index:10;padding:24px;background:var(--bg-app);display:flex;flex-direction:column;gap:14px">
  <div class="ui-toolbar">
    <button class="btn btn-play" id="play">▶ Play (F5)</button>
    <button class="btn btn-record" id="record">● Record</button>
    <button class="btn btn-primary">Primary</button>
    <button class="btn btn-ghost">Ghost</button>
    <button class="btn btn-danger">Delete</button>
    <button class="btn btn-warning">Pause</button>
    <button class="btn btn-success">Done</button>
    <button class="btn btn-primary" disabled>Disabled</button>
  </div>
  <div style="display:flex;gap:10px;align-items:center">
    <span class="dot dot-recording" id="dot"></span><span class="dot dot-playing"></span><span class="dot dot-scripting"></span>
    <div class="progress-track"><div class="progress-fill" style="width:40%"></div></div>
    <div class="progress-track"><div class="progress-fill success" style="width:100%"></div></div>
    <button class="icon-btn">⚙</button><button class="icon-btn active">🕐</button>
  </div>
  <div style="display:flex;gap:10px;align-items:center">
    <div class="seg" style="width:200px"><button class="seg-item on" id="seg-on">REC</button><button class="seg-item">SCR</button></div>
    <button class="toggle on" id="toggle-on"><span class="toggle-knob"></span></button>
    <button class="toggle off" id="toggle-off"><span class="toggle-knob"></span></button>
    <input class="ui-input" value="Macro name" />
    <select class="ui-select"><option>English</option></select>
    <span class="swatch" style="background:#6467f2"></span><span class="swatch picked" style="background:#f43f5e"></span>
    <span class="text-accent" id="accent-text">accent</span>
  </div>
  <div class="modal-bg" id="modal" style="position:relative;inset:auto;height:150px">
    <div class="modal-box" style="max-width:320px"><div class="modal-head"><b>Dialog</b><button class="icon-btn">✕</button></div>
    <div style="padding:12px 18px">Dialog body</div></div>
  </div>
</div>`;

browserSuite('style rules', (open) => {
  it('draw the components from the appearance variables', async () => {
    const { page, screenshot } = await open({ storage: FIRST_RUN_SEEN });
    await page.evaluate((html) => document.body.insertAdjacentHTML('beforeend', html), SAMPLE);
    const look = () =>
      page.evaluate(() => {
        const css = (sel: string, prop: string, pseudo?: string) =>
          getComputedStyle(document.querySelector(sel)!, pseudo).getPropertyValue(prop);
        return {
          play: css('#play', 'background-color'),
          record: css('#record', 'background-color'),
          knobOn: css('#toggle-on .toggle-knob', 'left'),
          knobOff: css('#toggle-off .toggle-knob', 'left'),
          modal: [css('#modal', 'background-color'), css('#modal', 'z-index')],
          accentText: css('#accent-text', 'color'),
          dot: css('#dot', 'animation-name'),
          seg: css('#seg-on', 'background-color'),
        };
      });
    const accent = 'rgb(100, 103, 242)';
    expect(await look()).toEqual({
      play: accent,
      record: accent,
      knobOn: '18px',
      knobOff: '2px',
      modal: ['rgba(0, 0, 0, 0.6)', '50'],
      accentText: accent,
      dot: 'blink',
      seg: 'rgb(26, 32, 48)',
    });
    await screenshot('styles-dark');
    // A button colour of its own replaces the accent for that button only (after its transition).
    await page.evaluate(() => document.documentElement.style.setProperty('--btn-play', '#118833'));
    await expect.poll(look).toMatchObject({ play: 'rgb(17, 136, 51)', record: accent });
  });
});
