import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import SignInPrompt from '../assistant/SignInPrompt.jsx';
import { AssistantDialog } from '../assistant/AssistantFrame.jsx';
import CompareDialog from '../compare/CompareDialog.jsx';
import ExportDialog from '../compare/ExportDialog.jsx';
import ProviderDialog from '../providers/ProviderDialog.jsx';
import SavedModelDialog from '../providers/SavedModelDialog.jsx';
import CellResultDialog from '../run/CellResultDialog.jsx';
import SaveScenarioDialog from '../scenarios/SaveScenarioDialog.jsx';
import ConsentDialog from '../settings/ConsentDialog.jsx';
import UpdateDialog from '../settings/UpdateDialog.jsx';
import StudioDialog from './StudioDialog.jsx';
import { createStore } from './valueStore.js';

// Real transitions, and React's own scheduling as in the page: act() would flush a dialog's show before the
// close that follows it, which hides the fault these tests look for.
vi.setConfig({ testTimeout: 60_000 });
globalThis.IS_REACT_ACT_ENVIRONMENT = false;

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const sources = (dir = SRC) => readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
  const full = path.join(dir, entry.name);
  if (entry.isDirectory()) return sources(full);
  return /\.(js|jsx)$/.test(entry.name) && !/\.test\./.test(entry.name) ? [full] : [];
});

describe('the library widgets are used through our wrappers only', () => {
  test.each([
    ['primereact/dialog', ['shared/StudioDialog.jsx']],
    ['primereact/dropdown', ['shared/StudioDropdown.jsx']],
    ['primereact/selectbutton', []],
    // Text fields: each key lays out its field alone (TextField.module.css).
    ['primereact/inputtext', ['shared/TextField.jsx']],
    ['primereact/inputtextarea', ['shared/TextField.jsx']],
  ])('%s is imported by %j alone', (module, allowed) => {
    const importers = sources()
      .filter((file) => readFileSync(file, 'utf8').includes(`from '${module}'`))
      .map((file) => path.relative(SRC, file).split(path.sep).join('/'));
    expect(importers).toEqual(allowed);
  });

  test('no file but TextField draws a text field of its own', () => {
    const drawers = sources()
      .filter((file) => /<(input|textarea)\b/.test(readFileSync(file, 'utf8')))
      .map((file) => path.relative(SRC, file).split(path.sep).join('/'));
    expect(drawers).toEqual(['shared/TextField.jsx']);
  });
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function until(condition, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}
// No dialog in its show or hide transition, in two looks a transition's length apart.
const moving = () => document.body.querySelector('[class*="p-dialog-enter"]:not(.p-dialog-enter-done), '
  + '[class*="p-dialog-exit"], .p-component-overlay-leave') !== null;
async function settle() {
  for (let still = 0; still < 2;) {
    await sleep(200);
    still = moving() ? 0 : still + 1;
  }
}
const masks = () => [...document.body.querySelectorAll('.p-dialog-mask')];
const key = (name, extra = {}) => new KeyboardEvent('keydown', { key: name, code: name, bubbles: true, cancelable: true, ...extra });

const noop = () => {};
const jobs = createStore([{ key: 'p::m', variantId: 'v1', status: 'completed', outputText: 'out' }]);
// Every dialog of the page, with what it needs to draw.
const DIALOGS = [
  ['Add provider', (visible, onHide) => (
    <ProviderDialog visible={visible} form={{ id: null, provider_kind: 'openai', name: '', api_key: '' }}
      kinds={[{ id: 'openai', label: 'OpenAI' }]} onKindChange={noop} onChange={noop} onSave={noop} onHide={onHide} />
  )],
  ['Add model to list', (visible, onHide) => (
    <SavedModelDialog visible={visible} editing={false} form={{ providerId: 'p', modelId: null, modality: 'text' }}
      providers={[{ id: 'p', name: 'P' }]} catalog={{ loading: false, error: null }} options={[]}
      onProviderChange={noop} onChange={noop} onSave={noop} onHide={onHide} />
  )],
  ['Save Scenario', (visible, onHide) => (
    <SaveScenarioDialog visible={visible} form={{ name: '', description: '', tags: '' }} promptBlank={false}
      onChange={noop} onSave={noop} onHide={onHide} />
  )],
  ['Sign in to use Quill Assistant', (visible, onHide) => (
    <SignInPrompt visible={visible} operation="coach" onClose={onHide} />
  )],
  ['an assistant dialog', (visible, onHide) => (
    <AssistantDialog visible={visible} onClose={onHide} title="Coach this prompt" width="40rem"><p>body</p></AssistantDialog>
  )],
  ['Update available', (visible, onHide) => (
    <UpdateDialog visible={visible} info={null} installing={false} onHide={onHide} onLater={noop} onInstall={noop} />
  )],
  ['the consent question', (visible, onHide) => (
    <ConsentDialog header="Help improve" visible={visible} onGrant={onHide} onDeny={onHide} />
  )],
  ['Compare Results', (visible, onHide) => (
    <CompareDialog visible={visible} jobsStore={jobs} modelLabel={(k) => k} onHide={onHide} />
  )],
  ['Export Outputs', (visible, onHide) => (
    <ExportDialog visible={visible} format="json" options={{}} exporting={false} jobsStore={jobs} onFormat={noop}
      onOption={noop} onExport={noop} onHide={onHide} />
  )],
  ['an expanded cell', (visible, onHide) => (
    <CellResultDialog cell={visible ? { variantId: 'v1', modelKey: 'p::m' } : null} variants={[{ id: 'v1', label: 'v1' }]}
      jobsStore={jobs} modelLabel={(k) => k} onClose={onHide} />
  )],
];

describe('the dialog layer', () => {
  let container;
  let root;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(async () => {
    root.unmount();
    container.remove();
    document.body.innerHTML = '';
  });

  // Opened and, in the same moment (as Coach hands over to the sign-in prompt, or a second click lands),
  // closed again: the close is not lost, nothing modal stays, and the dialog opens again afterwards.
  test.each(DIALOGS)('"%s" closed while it is still opening is gone', async (_name, dialog) => {
    let reopen;
    let opened = false;
    let closed = false;
    function ClosesAtOnce() {
      const [open, setOpen] = useState(false);
      const [closeAtOnce, setCloseAtOnce] = useState(true);
      reopen = () => { setCloseAtOnce(false); setOpen(true); };
      useEffect(() => {
        if (open && closeAtOnce) {
          opened = true;
          setOpen(false);
        }
        if (!open && opened) closed = true;
      }, [open, closeAtOnce]);
      useEffect(() => {
        setOpen(true);
      }, []);
      return dialog(open, () => setOpen(false));
    }
    root.render(<ClosesAtOnce />);
    await until(() => closed, 'the close');
    await settle();
    expect(masks()).toEqual([]);
    reopen();
    await until(() => document.querySelector('.p-dialog') !== null, 'the dialog open again');
    await settle();
    expect(masks()).toHaveLength(1);
  });

  function Two({ inner, onOuter, onInner, innerProps = {} }) {
    return (
      <>
        <StudioDialog visible header="Outer" onHide={onOuter}><input id="outer-field" /></StudioDialog>
        <StudioDialog visible={inner} header="Inner" onHide={onInner} {...innerProps}><input id="inner-field" /></StudioDialog>
      </>
    );
  }

  test.each([
    ['the innermost of two open dialogs', {}, [0, 1]],
    ['nothing while the innermost cannot be closed', { closable: false }, [0, 0]],
  ])('Escape closes %s', async (_name, innerProps, [outer, inner]) => {
    const onOuter = vi.fn();
    const onInner = vi.fn();
    root.render(<Two inner onOuter={onOuter} onInner={onInner} innerProps={innerProps} />);
    await until(() => document.getElementById('inner-field'), 'both dialogs');
    document.getElementById('inner-field').dispatchEvent(key('Escape'));
    expect([onOuter.mock.calls.length, onInner.mock.calls.length]).toEqual([outer, inner]);
  });

  // Enter presses the primary action from a single-line field only, with the same guard as its button.
  test.each([
    ['a text field', '<input id="f" type="text">', false, 1],
    ['a password field', '<input id="f" type="password">', false, 1],
    ['a text field while the action is disabled', '<input id="f" type="text">', true, 0],
    ['a multi-line field', '<textarea id="f"></textarea>', false, 0],
    ['a checkbox', '<input id="f" type="checkbox">', false, 0],
  ])('Enter in %s', async (_name, html, disabled, presses) => {
    const press = vi.fn();
    root.render(
      <StudioDialog visible header="Form" onHide={noop} onEnter={press} enterDisabled={disabled}>
        <div dangerouslySetInnerHTML={{ __html: html }} />
      </StudioDialog>,
    );
    await until(() => document.getElementById('f'), 'the field');
    const field = document.getElementById('f');
    field.dispatchEvent(key('Enter'));
    field.dispatchEvent(key('Enter', { repeat: true }));
    field.dispatchEvent(key('Enter', { shiftKey: true }));
    expect(press).toHaveBeenCalledTimes(presses);
  });

  // Tab goes round every control, links included; the library's own trap skips links.
  test.each([
    ['Tab from the last control', 'Yes, help improve', false, 'Read the privacy policy →'],
    ['Shift+Tab from the first control', 'Read the privacy policy →', true, 'Yes, help improve'],
  ])('the consent question: %s', async (_name, from, shiftKey, to) => {
    root.render(<ConsentDialog header="Help improve" visible onGrant={noop} onDeny={noop} />);
    await until(() => document.querySelector('.p-dialog-enter-done'), 'the dialog');
    const control = (text) => [...document.querySelectorAll('.p-dialog a, .p-dialog button')]
      .find((el) => el.textContent.trim() === text);
    control(from).focus();
    document.activeElement.dispatchEvent(key('Tab', { shiftKey }));
    expect(document.activeElement).toBe(control(to));
  });
});
