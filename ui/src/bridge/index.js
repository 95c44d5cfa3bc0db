// The one module that talks to the shell. Everything the page asks of the native side goes through
// window.__QUILLORY__ (see docs/bridge.md); nothing else in the page touches that object.

export const DRAG_REGION_ATTRIBUTE = 'data-qy-drag-region';

function shell() {
  const bridge = typeof window !== 'undefined' ? window.__QUILLORY__ : undefined;
  if (!bridge || typeof bridge.invoke !== 'function') throw 'The shell bridge is not available';
  return bridge;
}

// A failed call is reported by its error text alone, so callers can show it unchanged.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

export async function invoke(cmd, args = {}) {
  try {
    return await shell().invoke(cmd, args);
  } catch (error) {
    throw errorText(error);
  }
}

// Whether the shell carries a Uint8Array argument (or member) as the array of numbers it stands for.
export function carriesBytes() {
  const bridge = typeof window !== 'undefined' ? window.__QUILLORY__ : undefined;
  return !!bridge && bridge.carriesBytes === true;
}

export function getVersion() {
  return invoke('plugin:app|version');
}

// Resolves with a function that cancels the subscription.
export async function listen(event, handler) {
  try {
    return await shell().listen(event, handler);
  } catch (error) {
    throw errorText(error);
  }
}

// Handlers run when the window is asked to close; the window closes without waiting for what they start.
export async function onCloseRequested(handler) {
  try {
    return await shell().onCloseRequested(handler);
  } catch (error) {
    throw errorText(error);
  }
}

export const currentWindow = {
  minimize: () => invoke('plugin:window|minimize'),
  toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
  close: () => invoke('plugin:window|close'),
  startDragging: () => invoke('plugin:window|start_dragging'),
};

// Options: multiple, directory, filters [{ name, extensions }]. Null when cancelled, else a path or a list.
export function openFileDialog(options = {}) {
  const { multiple = false, directory = false, filters = [] } = options;
  return invoke('plugin:dialog|open', { options: { multiple, directory, filters } });
}

export function openUrl(url) {
  return invoke('plugin:opener|open_url', { url });
}

export function convertFileSrc(path) {
  return shell().convertFileSrc(path);
}

export function restartProcess() {
  return invoke('plugin:process|restart');
}

export function checkUpdate() {
  return invoke('plugin:updater|check');
}

export function downloadAndInstallUpdate(handle) {
  return invoke('plugin:updater|download_and_install', { handle });
}

// Page-visible settings the shell hands over (service and web-page addresses); the fallback holds when absent.
export function pageSetting(name, fallback) {
  const settings = typeof window !== 'undefined' ? window.__QUILLORY__?.settings : undefined;
  const value = settings ? settings[name] : undefined;
  return typeof value === 'string' && value !== '' ? value : fallback;
}
