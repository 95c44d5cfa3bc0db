export const EDITOR_SPLIT_KEY = 'promptstudio-vsplit';
export const FAL_SPLIT_KEY = 'promptstudio-prompt-fal-hsplit';

// Stored sizes are the JSON text of two percentages. Anything else is dropped so the splitter
// falls back to its own sizes (it would otherwise throw while parsing it on mount).
export function isValidSplitterSizes(text) {
  if (typeof text !== 'string') return false;
  let sizes;
  try {
    sizes = JSON.parse(text);
  } catch {
    return false;
  }
  if (!Array.isArray(sizes) || sizes.length !== 2) return false;
  if (!sizes.every((n) => typeof n === 'number' && Number.isFinite(n) && n > 0 && n <= 100)) return false;
  return sizes[0] + sizes[1] <= 100.5;
}

export function dropInvalidSplitterState(key, storage = globalThis.localStorage) {
  try {
    const text = storage?.getItem(key);
    if (text !== null && text !== undefined && !isValidSplitterSizes(text)) storage.removeItem(key);
  } catch {
    // Storage that can't be read has nothing to drop.
  }
}

// The two stored shares, or null when none (or no valid ones) are stored.
export function storedSplitterSizes(key, storage = globalThis.localStorage) {
  try {
    const text = storage?.getItem(key);
    return isValidSplitterSizes(text) ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}
