import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import StudioFrame, {
  HeaderActions, RequestChrome, ToastProvider, breadcrumbName, selectionSummary, useToast,
} from './StudioFrame.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let toastApi;
function TakeToast() {
  toastApi = useToast();
  return null;
}
function Studio(props) {
  return (
    <ToastProvider>
      <TakeToast />
      <StudioFrame {...props} />
    </ToastProvider>
  );
}

function buttonByText(container, text) {
  return [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
}

describe('StudioFrame', () => {
  let container;
  let root;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  test('texts of the breadcrumb and the selection summary', () => {
    expect(breadcrumbName(null)).toBe('Untitled scenario');
    expect(breadcrumbName('')).toBe('Untitled scenario');
    expect(breadcrumbName('Launch copy')).toBe('Launch copy');
    expect(selectionSummary(0)).toBe('Select models in the sidebar, then compose your prompt');
    expect(selectionSummary(2)).toBe('Multi-model run · 2 model(s) selected');
  });

  test('a toast raised during loading is still on screen when the studio replaces the loading screen', () => {
    act(() => root.render(<Studio loading />));
    expect(container.textContent).toContain('Loading workspace…');
    expect(container.querySelector('header')).toBe(null);

    act(() => toastApi.show('error', 'Providers', 'database is locked'));
    act(() => root.render(<Studio loading={false} />));
    expect(container.textContent).not.toContain('Loading workspace…');
    expect(document.body.textContent).toContain('database is locked');
  });

  test('header buttons, rail tabs and the status bar', () => {
    const onOpenSettings = vi.fn();
    const panels = {
      models: { actions: <button type="button">add-model</button>, body: <p>models-body</p> },
      providers: { body: <p>providers-body</p> },
    };
    act(() =>
      root.render(
        <Studio
          headerActions={
            <HeaderActions
              onOpenSettings={onOpenSettings}
              saveScenario={{ disabled: true, title: 'Enter a prompt before saving' }}
            />
          }
          panels={panels}
          request={<RequestChrome scenarioName="Q3 brief" selectedModelCount={3} />}
        />,
      ),
    );
    act(() => buttonByText(container, 'Settings').click());
    expect(onOpenSettings).toHaveBeenCalledTimes(1);
    expect(buttonByText(container, 'Save Scenario').disabled).toBe(true);
    expect(buttonByText(container, 'Save Scenario').title).toBe('Enter a prompt before saving');

    const rail = container.querySelector('[role="tablist"]');
    expect(rail.getAttribute('aria-label')).toBe('Sidebar');
    const tabs = [...rail.querySelectorAll('[role="tab"]')];
    expect(tabs.map((t) => t.title)).toEqual(['Scenarios', 'Models', 'Providers']);
    expect(tabs[1].getAttribute('aria-selected')).toBe('true');
    expect(container.textContent).toContain('models-body');

    // One Tab stop, the active tab; the arrow keys, Home and End move between the tabs, wrapping round.
    expect(tabs.map((t) => t.tabIndex)).toEqual([-1, 0, -1]);
    expect(rail.querySelector('a')).toBe(null);
    const keyCases = [['ArrowDown', 1, 2], ['ArrowDown', 2, 0], ['ArrowUp', 0, 2], ['ArrowUp', 1, 0], ['Home', 2, 0], ['End', 0, 2]];
    for (const [key, from, to] of keyCases) {
      tabs[from].focus();
      act(() => tabs[from].dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
      expect([key, from, tabs.indexOf(document.activeElement)]).toEqual([key, from, to]);
    }
    expect(tabs[1].getAttribute('aria-selected')).toBe('true');

    act(() => tabs[2].click());
    act(() => tabs[2].click());
    expect(tabs.map((t) => t.tabIndex)).toEqual([-1, -1, 0]);
    expect(tabs[2].getAttribute('aria-selected')).toBe('true');
    expect(container.textContent).toContain('providers-body');
    expect(container.textContent).not.toContain('models-body');

    expect(container.querySelector('nav a').getAttribute('aria-label')).toBe('Hollow Mere — hollowmere.com');
    expect(container.textContent).toContain('Prompt Studio › Q3 brief');
    expect(container.textContent).toContain('Multi-model run · 3 model(s) selected');
    const footer = container.querySelector('footer').textContent;
    for (const text of ['quillory-desktop', ' 0', 'UTF-8', 'LF', 'Quillory Desktop v1.0.6']) expect(footer).toContain(text);
  });

  test('without onOpenSettings there is no Settings button; an unknown agent draws no window buttons', () => {
    act(() => root.render(<Studio headerActions={<HeaderActions />} />));
    expect(buttonByText(container, 'Settings')).toBeUndefined();
    expect(container.querySelector('[aria-label="Minimize"]')).toBe(null);
  });

  test('a Windows agent gets the three window buttons after the first render', () => {
    const ua = vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64)');
    act(() => root.render(<Studio />));
    const labels = [...container.querySelectorAll('header button[aria-label]')].map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual(['Minimize', 'Maximize', 'Close']);
    ua.mockRestore();
  });

  test('the fal.ai split mounts with its region and a bad stored size does not break the splitter', () => {
    localStorage.setItem('promptstudio-vsplit', '{broken');
    act(() => root.render(<Studio falSplit editor={<p>editor</p>} falInputs={<p>inputs</p>} response={<p>resp</p>} />));
    expect(container.querySelector('[role="region"][aria-label="fal.ai inputs"]').textContent).toBe('inputs');
    expect(localStorage.getItem('promptstudio-vsplit')).toBe(null);
    act(() => root.render(<Studio editor={<p>editor</p>} response={<p>resp</p>} />));
    expect(container.querySelector('[aria-label="fal.ai inputs"]')).toBe(null);
    expect(container.textContent).toContain('editor');
  });

  test('a press on either splitter\'s gutter starts no text selection; a press elsewhere in the panes does', () => {
    act(() => root.render(<Studio falSplit editor={<p>editor</p>} falInputs={<p>inputs</p>} response={<p>resp</p>} />));
    const press = (el, button = 0) => {
      const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button });
      act(() => el.dispatchEvent(event));
      return event.defaultPrevented;
    };
    const [vertical, horizontal] = ['.p-splitter-vertical', '.p-splitter-horizontal']
      .map((css) => container.querySelector(`${css} > .p-splitter-gutter`));
    const cases = [
      ['the editor gutter', vertical, 0, true],
      ['its handle', vertical.firstElementChild, 0, true],
      ['the fal.ai gutter', horizontal, 0, true],
      ['the editor gutter, other button', vertical, 2, false],
      ['the response text', [...container.querySelectorAll('p')].find((e) => e.textContent === 'resp'), 0, false],
    ];
    for (const [what, el, button, prevented] of cases) {
      // No release follows: jsdom lays nothing out, so the sizes a finished resize stores would be NaN.
      expect([what, press(el, button)]).toEqual([what, prevented]);
    }
  });
});
