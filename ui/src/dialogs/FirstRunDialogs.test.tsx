import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { PlatformSetupStatus } from '../bridge/types';
import { flush, installFakeBridge } from '../test/fakeBridge';
import { isOnboardingDone, isPlatformSetupPending } from './firstRun';
import { missingPackages, PlatformSetupDialog } from './PlatformSetupDialog';
import { OnboardingDialog } from './OnboardingDialog';

describe('onboarding', () => {
  it('walks the three steps and stores the flag when started', () => {
    const onClose = vi.fn();
    render(<OnboardingDialog onClose={onClose} />);
    expect(screen.getByRole('heading')).toHaveTextContent('Welcome to velistra');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByRole('heading')).toHaveTextContent('REC — Record Your Actions');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(isOnboardingDone()).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
    expect(localStorage.getItem('velistra_onboarding_v1')).toBe('1');
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('stores the same flag when skipped at once, and ignores the backdrop', () => {
    const onClose = vi.fn();
    render(<OnboardingDialog onClose={onClose} />);
    const backdrop = screen.getByRole('dialog').parentElement!;
    fireEvent.mouseDown(backdrop);
    fireEvent.click(backdrop);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Skip' }));
    expect(localStorage.getItem('velistra_onboarding_v1')).toBe('1');
    expect(onClose).toHaveBeenCalledOnce();
  });
});

describe('platform setup', () => {
  const linux = (changes: Partial<PlatformSetupStatus>): PlatformSetupStatus => ({
    os: 'linux',
    xdotool: true,
    wmctrl: true,
    notify_send: true,
    zenity_or_kdialog: true,
    accessibility_granted: true,
    needs_setup: false,
    ...changes,
  });

  it.each<[string, (b: ReturnType<typeof installFakeBridge>) => void]>([
    ['nothing needs setting up', (b) => b.answer('check_platform_setup', linux({}))],
    ['the system is windows', (b) => b.answer('check_platform_setup', linux({ os: 'windows', needs_setup: true }))],
    ['the check fails', (b) => b.fail('check_platform_setup', 'x')],
  ])('marks the check done and closes unseen when %s', async (_what, script) => {
    const bridge = installFakeBridge();
    script(bridge);
    const onClose = vi.fn();
    const { container } = render(<PlatformSetupDialog onClose={onClose} />);
    await act(flush);
    expect(container).toBeEmptyDOMElement();
    expect(isPlatformSetupPending()).toBe(false);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('lists a missing zenity with the command that installs it', async () => {
    installFakeBridge().answer(
      'check_platform_setup',
      linux({ zenity_or_kdialog: false, xdotool: false, needs_setup: true }),
    );
    const onClose = vi.fn();
    render(<PlatformSetupDialog onClose={onClose} />);
    await act(flush);
    expect(document.querySelector('[data-helper="zenity"]')).toHaveTextContent('Not Installed');
    // xdotool is not a helper of this build; it is not asked for.
    expect(document.querySelector('pre')).toHaveTextContent(/^sudo apt install zenity$/);
    expect(isPlatformSetupPending()).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(isPlatformSetupPending()).toBe(false);
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('asks for no package when every helper is there', () => {
    expect(missingPackages(linux({ needs_setup: true }))).toEqual([]);
  });
});
