// Media inputs for fal.ai models: file names and types, dialog filters, data URLs and the parameter merge.
import { isPlainObject } from '../shared/isPlainObject.js';

export function fileNameOfPath(path) {
  const text = String(path);
  const pieces = text.split(/[/\\]/);
  const last = pieces[pieces.length - 1];
  return last === '' ? text : last;
}

const MIME_BY_EXTENSION = [
  ['.jpg', 'image/jpeg'], ['.jpeg', 'image/jpeg'], ['.png', 'image/png'], ['.gif', 'image/gif'],
  ['.webp', 'image/webp'], ['.mp3', 'audio/mpeg'], ['.mpeg', 'audio/mpeg'], ['.wav', 'audio/wav'],
  ['.mp4', 'video/mp4'], ['.m4v', 'video/mp4'], ['.webm', 'video/webm'],
];

export function mimeTypeForFileName(name) {
  const lower = String(name).toLowerCase();
  const hit = MIME_BY_EXTENSION.find(([ext]) => lower.endsWith(ext));
  return hit ? hit[1] : 'application/octet-stream';
}

export function dialogFiltersFor(accept) {
  const a = String(accept ?? '').trim().toLowerCase();
  if (a.startsWith('image/')) return { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'] };
  if (a.startsWith('audio/')) return { name: 'Audio', extensions: ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg', 'mpeg'] };
  if (a.startsWith('video/')) return { name: 'Video', extensions: ['mp4', 'webm', 'mov', 'mkv'] };
  return null;
}

export function dialogOptionsFor(slot) {
  const filter = dialogFiltersFor(slot.accept);
  const options = { multiple: !!slot.multiple, directory: false };
  if (filter) options.filters = [filter];
  return options;
}

export function attachmentLabel(value) {
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) {
    if (value.length === 0) return '';
    if (value.length === 1) return fileNameOfPath(value[0]);
    return `${value.length} files`;
  }
  return fileNameOfPath(value);
}

// The status line of a slot: its path(s) if any, else what is held in memory.
export function slotStatus(path, files) {
  const hasPath = Array.isArray(path) ? path.length > 0 : typeof path === 'string' && path !== '';
  if (hasPath) {
    return { text: attachmentLabel(path), title: Array.isArray(path) ? path.join(',') : path };
  }
  if (Array.isArray(files)) return { text: `${files.length} file(s)`, title: '' };
  if (files) return { text: files.name, title: '' };
  return { text: '', title: '' };
}

export function slotHasPath(path) {
  return Array.isArray(path) ? path.length > 0 : path !== undefined && path !== null && path !== '';
}

export function makeFile(path, bytes) {
  const name = fileNameOfPath(path);
  return { name, type: mimeTypeForFileName(name), bytes: Uint8Array.from(bytes) };
}

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

export function base64OfBytes(bytes) {
  let out = '';
  const n = bytes.length;
  let i = 0;
  const parts = [];
  for (; i + 2 < n; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += B64[v >> 18] + B64[(v >> 12) & 63] + B64[(v >> 6) & 63] + B64[v & 63];
    if (out.length >= 8192) { parts.push(out); out = ''; }
  }
  if (n - i === 1) {
    const v = bytes[i] << 16;
    out += `${B64[v >> 18]}${B64[(v >> 12) & 63]}==`;
  } else if (n - i === 2) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += `${B64[v >> 18]}${B64[(v >> 12) & 63]}${B64[(v >> 6) & 63]}=`;
  }
  parts.push(out);
  return parts.join('');
}

export function readFileAsDataUrl(file) {
  const bytes = file && file.bytes;
  if (!bytes || typeof bytes.length !== 'number') throw new Error('read failed');
  return `data:${file.type};base64,${base64OfBytes(bytes)}`;
}

export function flattenInput(object) {
  let current = object;
  while (isPlainObject(current) && isPlainObject(current.input)) {
    const next = { ...current.input };
    for (const [key, value] of Object.entries(current)) if (key !== 'input') next[key] = value;
    current = next;
  }
  return current;
}

// Merges the chosen files as data URLs into a copy of the parameters, under `input`.
export function buildFalParameters(parameters, entries) {
  const copy = { ...parameters };
  const input = flattenInput(isPlainObject(copy.input) ? { ...copy.input } : {});
  for (const { fieldName, file } of entries) {
    const url = readFileAsDataUrl(file);
    switch (String(fieldName).toLowerCase()) {
      case 'images':
        input.images = Array.isArray(input.images) ? [...input.images, url] : [url];
        break;
      case 'image':
        input.image = url;
        break;
      case 'startimage':
        input.start_image = url;
        break;
      case 'referenceaudio':
        input.reference_audio = url;
        break;
      case 'file':
        input.file = url;
        break;
      default:
        break;
    }
  }
  copy.input = flattenInput(input);
  return copy;
}

// One {fieldName, file} per file in memory, in slot order; files under fields without a slot are ignored.
export function collectUploadEntries(slots, attachmentFiles) {
  const entries = [];
  for (const slot of slots) {
    const held = attachmentFiles[slot.fieldName];
    if (Array.isArray(held)) for (const file of held) entries.push({ fieldName: slot.fieldName, file });
    else if (held) entries.push({ fieldName: slot.fieldName, file: held });
  }
  return entries;
}

// Files whose field lost its slot are dropped from memory; their paths stay.
export function pruneFilesToSlots(attachmentFiles, slots) {
  const fields = new Set(slots.map((s) => s.fieldName));
  let changed = false;
  const next = {};
  for (const [field, value] of Object.entries(attachmentFiles)) {
    if (fields.has(field)) next[field] = value;
    else changed = true;
  }
  return changed ? next : attachmentFiles;
}

// Reads saved paths back into files; a field that fails gives null, a value of another kind no entry.
export async function restoreAttachments(paths, readLocalFile) {
  const result = {};
  for (const [field, value] of Object.entries(paths || {})) {
    if (value === null || value === undefined) continue;
    try {
      if (Array.isArray(value)) {
        const files = [];
        for (const path of value) files.push(await readLocalFile(path));
        result[field] = files;
      } else if (typeof value === 'string' && value !== '') {
        result[field] = await readLocalFile(value);
      }
    } catch {
      result[field] = null;
    }
  }
  return result;
}
