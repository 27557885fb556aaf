import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { windowLabel } from './bridge/bridge';
import { App } from './views/App';

// The window kind is read once: it decides the view for the page's whole life.
const isMiniPlayer = windowLabel() === 'mini_player';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App isMiniPlayer={isMiniPlayer} />
    </StrictMode>,
  );
}
