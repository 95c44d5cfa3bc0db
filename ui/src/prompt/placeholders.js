// Placeholders: "{{ name }}" (blanks allowed inside) and "{name}" (none); names are ASCII word characters.

const DOUBLE = /\{\{[ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*\}\}/g;
const SINGLE = /\{([A-Za-z0-9_]+)\}/g;

export function findPlaceholders(text) {
  const source = String(text ?? '');
  const names = [];
  for (const re of [DOUBLE, SINGLE]) {
    for (const match of source.matchAll(re)) if (!names.includes(match[1])) names.push(match[1]);
  }
  return names;
}

function valueOf(values, name) {
  const value = values ? values[name] : undefined;
  return value === undefined || value === null ? '' : String(value);
}

export function fillPlaceholders(text, values) {
  const once = String(text ?? '').replace(DOUBLE, (_, name) => valueOf(values, name));
  return once.replace(SINGLE, (_, name) => valueOf(values, name));
}

// The values map with an empty entry for every name the text has and the map lacks; the same map when none.
export function withPlaceholderNames(values, text) {
  const missing = findPlaceholders(text).filter((name) => !Object.prototype.hasOwnProperty.call(values, name));
  if (missing.length === 0) return values;
  const next = { ...values };
  for (const name of missing) next[name] = '';
  return next;
}
