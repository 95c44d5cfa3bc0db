import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { PrimeReactProvider } from 'primereact/api';
// Style order of the main sheet: the interface's own modules (through AppRoot), the library's structure,
// icons and utilities, and last the design tokens and global rules.
import AppRoot from './app/AppRoot.jsx';
import 'primereact/resources/primereact.min.css';
import 'primeicons/primeicons.css';
import 'primeflex/primeflex.min.css';
import './shared/tokens.css';
import { applyAppearance, loadAppearance } from './shared/appearance.js';
import { installTelemetryHandOvers } from './telemetry/telemetry.js';
import { skipUnchangedPrimeStyleWrites } from './shared/primeStyleWrites.js';
import { keepPrimeIconNodes } from './shared/primeIcons.js';
import { PRIME_PASS_THROUGH } from './shared/primePassThrough.js';

// Queued usage events go out when the page unloads or the window is asked to close.
installTelemetryHandOvers();

// Before any component mounts: identical rewrites of PrimeReact's shared style text restyle the whole page.
skipUnchangedPrimeStyleWrites();
// And each render of a button keeps its icon rather than inserting a new one.
keepPrimeIconNodes();

// The stored look goes on before the first render, so the first frame already carries it.
applyAppearance(loadAppearance());

// The first render and its effects run now, while the bundle is evaluated, instead of in a later task behind
// the document's load events and the first paint: the studio's list loads reach native that much sooner.
const root = createRoot(document.getElementById('root'));
flushSync(() => {
  root.render(
    <StrictMode>
      <PrimeReactProvider value={{ pt: PRIME_PASS_THROUGH }}>
        <AppRoot />
      </PrimeReactProvider>
    </StrictMode>,
  );
});
