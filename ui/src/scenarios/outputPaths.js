// Where a scenario's media outputs go inside the output folder: the folder of the scenario and the model,
// the file of each output, and its name and extension.
import { assetFileName } from '../run/media.js';
import { DATA_URL_HEAD } from './dataUrl.js';

const TYPE_EXT = { image: 'png', video: 'mp4', audio: 'mp3' };

export function sanitizePathPart(text, limit) {
  const cleaned = String(text ?? '')
    .replace(/[^A-Za-z0-9._-]+/g, '_')
    .replace(/^_/, '')
    .replace(/_$/, '')
    .slice(0, limit);
  return cleaned === '' ? 'model' : cleaned;
}

export function outputFileExtension(fileName, type) {
  const match = /\.([A-Za-z0-9]+)$/.exec(String(fileName ?? ''));
  return match ? match[1].toLowerCase() : TYPE_EXT[type] || 'dat';
}

export function outputFolder(scenarioId, modelKey) {
  return `scenarios/${sanitizePathPart(scenarioId, 48)}/${sanitizePathPart(modelKey, 56)}`;
}

export function outputPath(scenarioId, modelKey, index, extension) {
  return `${outputFolder(scenarioId, modelKey)}/asset_${index}.${extension}`;
}

// The output path, made distinct from every path already taken in this save: a second job of the same
// model (another variant, or a model id that sanitises alike) gets "asset_<i>_2", "asset_<i>_3", ...
export function distinctPath(path, taken) {
  if (!taken.has(path)) return path;
  const dot = path.lastIndexOf('.');
  const stem = path.slice(0, dot);
  const ext = path.slice(dot);
  for (let n = 2; ; n += 1) {
    const candidate = `${stem}_${n}${ext}`;
    if (!taken.has(candidate)) return candidate;
  }
}

const PLAIN_TEXT = /^[\x21-\x7e]*$/;

// assetFileName's answer for a data address, without parsing (or scanning in a loop of the page's own) a
// megabyte's text as a URL. Such an address has an opaque path: all of it after "data:" up to the first
// "?" or "#", which the engine's own search finds at once. Only the last segment's text can change on the
// way to the path (controls and other letters are escaped, tabs and line breaks dropped, the ends trimmed):
// where it or the end holds such a letter, or a "?" or "#" cuts the address, the full parse answers.
export function outputFileName(asset, url, index) {
  if (!DATA_URL_HEAD.test(url) || url.includes('?') || url.includes('#') || url.charCodeAt(url.length - 1) <= 0x20) {
    return assetFileName(asset, index);
  }
  let end = url.length;
  while (end > 0 && url[end - 1] === '/') end -= 1;
  const last = url.slice(Math.max(url.lastIndexOf('/', end - 1), 4) + 1, end);
  if (!PLAIN_TEXT.test(last)) return assetFileName(asset, index);
  return last !== '' && last.includes('.') ? last : assetFileName({ type: asset.type, url: 'data:' }, index);
}
