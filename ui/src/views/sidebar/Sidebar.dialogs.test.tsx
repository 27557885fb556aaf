import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { Sidebar } from './Sidebar';

// Each dialog as a stand-in whose button calls its onClose.
vi.mock('../../dialogs/SettingsDialog', () => stub('SettingsDialog', 'settings'));
vi.mock('../../dialogs/SchedulerDialog', () => stub('SchedulerDialog', 'scheduler'));
vi.mock('../../dialogs/TemplateImagesDialog', () => stub('TemplateImagesDialog', 'images'));
vi.mock('../../dialogs/HelpDialog', () => stub('HelpDialog', 'help'));
vi.mock('../../dialogs/OnboardingDialog', () => stub('OnboardingDialog', 'onboarding'));
vi.mock('../../dialogs/PlatformSetupDialog', () => stub('PlatformSetupDialog', 'platform'));
vi.mock('../../dialogs/UpdateDialog', () => stub('UpdateDialog', 'update'));

function stub(component: string, name: string) {
  return {
    [component]: ({ onClose }: { onClose: () => void }) => (
      <button type="button" onClick={onClose}>
        close {name}
      </button>
    ),
  };
}

/** The open dialogs, lowest first. */
function stack(): string[] {
  return [...document.querySelectorAll<HTMLElement>('[data-dialog-layer]')]
    .sort((a, b) => Number(a.style.zIndex) - Number(b.style.zIndex))
    .map((l) => l.dataset.dialogLayer!);
}

const seen = () => {
  localStorage.setItem('velistra_help_seen', '1');
  localStorage.setItem('velistra_onboarding_v1', '1');
  localStorage.setItem('velistra_platform_setup_v1', '1');
};

describe('the Sidebar dialogs', () => {
  it('on a first start show help and, above it, the introduction; the platform check follows the introduction', async () => {
    render(<Sidebar />);
    expect(stack()).toEqual(['help', 'onboarding']);
    await userEvent.click(screen.getByText('close onboarding'));
    expect(stack()).toEqual(['help', 'platform']);
    await userEvent.click(screen.getByText('close platform'));
    await userEvent.click(screen.getByText('close help'));
    expect(stack()).toEqual([]);
    expect(localStorage.getItem('velistra_help_seen')).toBe('1');
  });

  it.each([
    [
      'nothing once all were seen',
      { velistra_help_seen: '1', velistra_onboarding_v1: '1', velistra_platform_setup_v1: '1' },
      [],
    ],
    [
      'the platform check alone after the introduction',
      { velistra_help_seen: '1', velistra_onboarding_v1: '1' },
      ['platform'],
    ],
    ['help alone', { velistra_onboarding_v1: '1', velistra_platform_setup_v1: '1' }, ['help']],
  ])('show %s', (_, storage, expected) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    render(<Sidebar />);
    expect(stack()).toEqual(expected);
  });

  it('stack settings, scheduler, images, help in that order, with the update dialog above all', async () => {
    seen();
    render(<Sidebar />);
    const fromMenu = async (entry: RegExp) => {
      await userEvent.click(screen.getByRole('button', { name: 'More' }));
      await userEvent.click(screen.getByText(entry));
    };
    await fromMenu(/Check for Updates/);
    await userEvent.click(screen.getByRole('button', { name: 'Help' }));
    await fromMenu(/Template Images/);
    await fromMenu(/Scheduler/);
    await userEvent.click(screen.getByRole('button', { name: 'Settings' }));
    expect(stack()).toEqual(['settings', 'scheduler', 'images', 'help', 'update']);
    await userEvent.click(screen.getByText('close scheduler'));
    expect(stack()).toEqual(['settings', 'images', 'help', 'update']);
  });
});
