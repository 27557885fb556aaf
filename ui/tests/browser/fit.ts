import type { Page } from 'playwright-core';

/**
 * The controls under `root` that are cut, squeezed or out of reach: each is drawn narrower than
 * its content wants (a cut or wrapped label), lies outside the window, or is covered at its centre.
 * With `wrapped: 'allowed'` a label that breaks onto more lines and shows all of it is no misfit.
 * A control inside a scrolling box is scrolled into view first.
 */
export function misfits(page: Page, root: string, options: { wrapped?: 'allowed' } = {}) {
  return page.evaluate(
    ({ root, wrapAllowed }) => {
      const out: string[] = [];
      const scope = document.querySelector(root);
      if (!scope) return [`${root}: not shown`];
      // Some of its text lies outside a box that does not show it.
      const hidesText = (el: Element) =>
        [el, ...el.querySelectorAll('*')].some((e) => {
          const s = getComputedStyle(e);
          if (s.overflowX === 'visible' && s.overflowY === 'visible') return false;
          return e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1;
        });
      const controls = scope.querySelectorAll<HTMLElement>('button, select, [role="tab"], label > span');
      for (const el of controls) {
        if (el.getBoundingClientRect().width === 0 || getComputedStyle(el).visibility === 'hidden') continue;
        el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        const r = el.getBoundingClientRect();
        const name = `${el.tagName.toLowerCase()} "${(el.textContent || el.getAttribute('aria-label') || '').trim()}"`;
        if (r.left < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
          out.push(`${name} outside the window`);
          continue;
        }
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (!hit || !(el.contains(hit) || hit.contains(el))) out.push(`${name} covered`);
        // As wide as it wants to be, without squeezing: a cut or wrapped label gives it more room.
        const saved = el.getAttribute('style') ?? '';
        el.style.setProperty('width', 'max-content', 'important');
        el.style.setProperty('max-width', 'none', 'important');
        el.style.setProperty('flex-shrink', '0', 'important');
        const wanted = el.getBoundingClientRect();
        el.setAttribute('style', saved);
        const wrappedWhole = wanted.height < r.height - 1 && !hidesText(el);
        if ((wanted.width > r.width + 1 || wanted.height < r.height - 1) && !(wrapAllowed && wrappedWhole))
          out.push(`${name} squeezed (${Math.round(r.width)} < ${Math.round(wanted.width)})`);
      }
      return out;
    },
    { root, wrapAllowed: options.wrapped === 'allowed' },
  );
}
