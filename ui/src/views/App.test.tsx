import { render, screen } from '@testing-library/react';
import { expect, it } from 'vitest';
import { resetStores } from '../test/resetStores';
import { App } from './App';

it('applies the stored appearance and shows its texts in the stored language', () => {
  localStorage.setItem('velistra_theme_preset', 'light');
  localStorage.setItem('velistra_lang', 'ja');
  resetStores();
  render(<App isMiniPlayer={false} />);
  expect(document.documentElement.style.getPropertyValue('--bg-app')).toBe('#f0f2f5');
  expect(screen.getByText('マクロ自動化ツール')).toBeInTheDocument();
});
