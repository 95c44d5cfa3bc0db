import { afterEach, describe, expect, test, vi } from 'vitest';
import { DRAG_REGION_ATTRIBUTE, getVersion, invoke, listen, openFileDialog, pageSetting } from './index.js';
import { dragRegionAction, handleDragRegionPointerDown } from './dragRegion.js';

function element(withAttribute) {
  const el = document.createElement('div');
  if (withAttribute) el.setAttribute(DRAG_REGION_ATTRIBUTE, '');
  return el;
}

describe('dragRegionAction', () => {
  test.each([
    ['primary press on a child of the region', { button: 0, target: element(false) }, 'drag'],
    ['primary press on the marked element (the shell drags)', { button: 0, target: element(true) }, null],
    ['middle button', { button: 1, target: element(false) }, null],
    ['secondary button', { button: 2, target: element(false) }, null],
    ['primary press on a text node', { button: 0, target: document.createTextNode('x') }, 'drag'],
    ['no event', undefined, null],
  ])('%s', (_name, event, expected) => {
    expect(dragRegionAction(event)).toBe(expected);
  });

  // A strip like the Settings tab strip: a tab button with an icon, a link, a role="tab" item and a plain label.
  function strip() {
    const region = element(true);
    region.innerHTML = `<button type="button" id="tab"><i id="tab-icon"></i>Prompt Studio</button>
      <a href="#x" id="link">x</a><span role="tab" id="role-tab">t</span><span id="plain">Settings</span>
      <div id="nested"><em id="deep">deep</em></div>`;
    return region;
  }
  test.each([
    ['the tab button', 'tab', null],
    ['the icon inside the tab button', 'tab-icon', null],
    ['the text inside the tab button', 'tab-text', null],
    ['a link', 'link', null],
    ['an element with the tab role', 'role-tab', null],
    ['a plain label', 'plain', 'drag'],
    ['a plain element deep inside', 'deep', 'drag'],
  ])('primary press inside the strip on %s', (_name, id, expected) => {
    const region = strip();
    const target = id === 'tab-text' ? region.querySelector('#tab').lastChild : region.querySelector(`#${id}`);
    expect(dragRegionAction({ button: 0, target, currentTarget: region })).toBe(expected);
  });
});

describe('the bridge over window.__QUILLORY__', () => {
  afterEach(() => {
    delete window.__QUILLORY__;
  });

  test('a failed command rejects with the error text itself', async () => {
    window.__QUILLORY__ = {
      invoke: vi.fn((cmd) =>
        cmd === 'a' ? Promise.reject('Provider not found') : Promise.reject(new Error('Command b not found')),
      ),
    };
    await expect(invoke('a')).rejects.toBe('Provider not found');
    await expect(invoke('b')).rejects.toBe('Command b not found');
  });

  test('calls go out by their wire names with their arguments', async () => {
    const calls = [];
    window.__QUILLORY__ = {
      invoke: (cmd, args) => {
        calls.push([cmd, args]);
        return Promise.resolve(cmd === 'plugin:app|version' ? '1.0.6' : null);
      },
    };
    expect(await getVersion()).toBe('1.0.6');
    expect(await openFileDialog({ multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] })).toBe(null);
    expect(calls).toEqual([
      ['plugin:app|version', {}],
      [
        'plugin:dialog|open',
        { options: { multiple: true, directory: false, filters: [{ name: 'Images', extensions: ['png'] }] } },
      ],
    ]);
  });

  test('without the shell every call rejects with a text', async () => {
    await expect(invoke('providers_list')).rejects.toBeTypeOf('string');
    await expect(listen('app:open-settings', () => {})).rejects.toBeTypeOf('string');
  });

  test('a drag press on a child asks the shell to start dragging; a failure is ignored', async () => {
    const invokeSpy = vi.fn(() => Promise.reject('no window'));
    window.__QUILLORY__ = { invoke: invokeSpy };
    handleDragRegionPointerDown({ button: 0, target: element(false) });
    handleDragRegionPointerDown({ button: 2, target: element(false) });
    await Promise.resolve();
    expect(invokeSpy).toHaveBeenCalledTimes(1);
    expect(invokeSpy).toHaveBeenCalledWith('plugin:window|start_dragging', {});
  });

  test('page settings take the shell value when it is a non-empty text', () => {
    expect(pageSetting('homePageUrl', 'https://fallback.example')).toBe('https://fallback.example');
    window.__QUILLORY__ = { invoke() {}, settings: { homePageUrl: 'http://127.0.0.1:9/home', empty: '' } };
    expect(pageSetting('homePageUrl', 'x')).toBe('http://127.0.0.1:9/home');
    expect(pageSetting('empty', 'x')).toBe('x');
  });
});

describe('the maker home page setting', () => {
  afterEach(() => {
    delete window.__QUILLORY__;
  });

  test.each([
    [undefined, 'https://hollowmere.com'],
    ['http://127.0.0.1:8123/home', 'http://127.0.0.1:8123/home'],
    ['javascript:alert(1)', 'https://hollowmere.com'],
    ['file:///etc/passwd', 'https://hollowmere.com'],
    ['not a url', 'https://hollowmere.com'],
  ])('%s gives %s', async (configured, expected) => {
    const { homePageUrl } = await import('../shared/branding.js');
    window.__QUILLORY__ = { invoke() {}, settings: configured === undefined ? undefined : { homePageUrl: configured } };
    expect(homePageUrl()).toBe(expected);
  });
});
