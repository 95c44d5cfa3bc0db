// Media outputs read out of an answer: the structured scan of a fal.ai reply, else a scan of the text.

// The media provider's CDN hosts: an address holding one counts as an image even without an extension.
export const CDN_HOST_MARKERS = ['fal.media', 'storage.googleapis.com/falserverless'];

const IMAGE_EXT = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'svg'];
const VIDEO_EXT = ['mp4', 'webm', 'mov', 'mkv'];
const AUDIO_EXT = ['mp3', 'wav', 'ogg', 'aac', 'm4a', 'flac'];
const TEXT_SCAN_EXT = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'mp4', 'webm', 'mov', 'mp3', 'wav', 'ogg', 'm4a'];
const ADDRESS_KEYS = ['url', 'uri', 'href', 'image_url', 'video_url', 'audio_url', 'file_url', 'download_url'];
const NAMED_KEYS = [
  ['images', 'image'], ['image', 'image'], ['image_urls', 'image'],
  ['videos', 'video'], ['video', 'video'],
  ['audios', 'audio'], ['audio', 'audio'],
  ['files', 'file'], ['file', 'file'], ['outputs', 'file'], ['result', 'file'], ['generated', 'file'],
  ['artifacts', 'file'], ['data', 'file'],
];
const SKIPPED_KEYS = ['response_url', 'status_url', 'cancel_url'];
const MAX_DEPTH = 14;

const MEDIA_PREFIXES = ['http://', 'https://', 'data:image/', 'data:video/', 'data:audio/'];

export function isMediaAddress(value) {
  if (typeof value !== 'string') return false;
  const lower = value.slice(0, 16).toLowerCase();
  return MEDIA_PREFIXES.some((p) => lower.startsWith(p));
}

// What the page may put into a media element or a link: web, data media and our own local-file addresses.
export function isSafeMediaUrl(value) {
  return isMediaAddress(value) || (typeof value === 'string' && value.toLowerCase().startsWith('qyfile://localhost/'));
}

function hasExtension(url, extensions) {
  const lower = url.toLowerCase();
  return extensions.some((ext) => lower.endsWith(`.${ext}`) || lower.includes(`.${ext}?`));
}

export function classifyMediaUrl(url) {
  const text = String(url);
  const lower = text.slice(0, 16).toLowerCase();
  if (lower.startsWith('data:image/') || hasExtension(text, IMAGE_EXT)) return 'image';
  if (lower.startsWith('data:video/') || hasExtension(text, VIDEO_EXT)) return 'video';
  if (lower.startsWith('data:audio/') || hasExtension(text, AUDIO_EXT)) return 'audio';
  if (CDN_HOST_MARKERS.some((m) => text.includes(m))) return 'image';
  return 'file';
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const present = (v) => v !== undefined && v !== null;

function collector() {
  const list = [];
  const seen = new Set();
  return {
    list,
    take(url, type) {
      if (seen.has(url)) return;
      seen.add(url);
      list.push({ type, url });
    },
  };
}

function deepScan(value, depth, out) {
  if (depth > MAX_DEPTH) return;
  if (typeof value === 'string') {
    if (isMediaAddress(value)) out.take(value, classifyMediaUrl(value));
    return;
  }
  if (Array.isArray(value)) {
    for (const item of value) deepScan(item, depth + 1, out);
    return;
  }
  if (!isObject(value)) return;
  for (const key of ADDRESS_KEYS) {
    if (isMediaAddress(value[key])) out.take(value[key], classifyMediaUrl(value[key]));
  }
  for (const [key, inner] of Object.entries(value)) {
    if (key === 'logs' || key === 'metrics' || SKIPPED_KEYS.includes(key.toLowerCase())) continue;
    deepScan(inner, depth + 1, out);
  }
}

function scanNamedValue(item, keyType, out) {
  if (isMediaAddress(item)) {
    out.take(item, keyType === 'file' ? classifyMediaUrl(item) : keyType);
    return;
  }
  if (!isObject(item)) return;
  const addressKey = ADDRESS_KEYS.find((k) => present(item[k]));
  if (!addressKey || !isMediaAddress(item[addressKey])) return;
  const url = item[addressKey];
  const mime = typeof item.mime_type === 'string' ? item.mime_type : '';
  let type = keyType === 'file' ? classifyMediaUrl(url) : keyType;
  if (mime.startsWith('video/')) type = 'video';
  else if (mime.startsWith('audio/')) type = 'audio';
  out.take(url, type);
}

export function structuredScan(parsed) {
  const out = collector();
  let unwrapped = parsed;
  while (isObject(unwrapped) && 'data' in unwrapped) unwrapped = unwrapped.data;
  if (isObject(unwrapped)) {
    let o = unwrapped;
    if (present(unwrapped.output)) o = unwrapped.output;
    else if (present(unwrapped.result)) o = unwrapped.result;
    if (isObject(o)) {
      for (const [key, type] of NAMED_KEYS) {
        const value = o[key];
        if (!present(value)) continue;
        for (const item of Array.isArray(value) ? value : [value]) scanNamedValue(item, type, out);
      }
    }
    deepScan(parsed, 0, out);
  } else {
    deepScan(unwrapped, 0, out);
  }
  return out.list;
}

const TEXT_ADDRESS = /https?:\/\/[^\s"'<>[\]()]+/gi;

export function textScan(text) {
  const out = collector();
  for (const match of String(text ?? '').matchAll(TEXT_ADDRESS)) {
    const url = match[0].replace(/[),.;]+$/, '');
    if (hasExtension(url, TEXT_SCAN_EXT) || url.includes(CDN_HOST_MARKERS[0])) out.take(url, classifyMediaUrl(url));
  }
  return out.list;
}

export function extractMediaAssets(kind, text, rawJson) {
  if (kind === 'fal' && typeof rawJson === 'string' && rawJson.trim() !== '') {
    try {
      const found = structuredScan(JSON.parse(rawJson));
      if (found.length > 0) return found;
    } catch {
      // Not JSON: the text scan below decides.
    }
  }
  return textScan(text);
}

const TYPE_EXT = { image: 'png', video: 'mp4', audio: 'mp3' };

export function assetFileName(asset, index) {
  try {
    const segments = new URL(asset.url).pathname.split('/').filter((s) => s !== '');
    const last = segments[segments.length - 1];
    if (last && last.includes('.')) return last;
  } catch {
    // Not a URL: the name by position below.
  }
  return `output-${index + 1}.${TYPE_EXT[asset.type] || 'dat'}`;
}

// Hands the output to the webview as a download, in a new target with no opener and no referrer.
export function downloadAsset(asset, index, doc = document) {
  if (!asset || !isSafeMediaUrl(asset.url)) return;
  const link = doc.createElement('a');
  link.href = asset.url;
  link.download = assetFileName(asset, index);
  link.target = '_blank';
  link.rel = 'noopener noreferrer';
  link.style.display = 'none';
  doc.body.appendChild(link);
  link.click();
  link.remove();
}
