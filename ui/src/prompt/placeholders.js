// Placeholders: "{{ name }}" (blanks allowed inside) and "{name}" (none); names are ASCII word characters.
// Names such as "__proto__" or "toString" are ordinary names here, so the values map never inherits keys:
// it is a null-prototype object (it serialises as the same JSON object).

const DOUBLE = /\{\{[ \t\r\n]*([A-Za-z0-9_]+)[ \t\r\n]*\}\}/g;
const SINGLE = /\{([A-Za-z0-9_]+)\}/g;

const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

export function findPlaceholders(text) {
  const source = String(text ?? '');
  const names = [];
  for (const re of [DOUBLE, SINGLE]) {
    for (const match of source.matchAll(re)) if (!names.includes(match[1])) names.push(match[1]);
  }
  return names;
}

// A null-prototype copy of `source`'s own keys (a stored session or scenario may bring any object, or none).
export function placeholderValueMap(source) {
  const map = Object.create(null);
  if (source && typeof source === 'object' && !Array.isArray(source)) {
    // Plain assignment is safe: without a prototype, "__proto__" has no setter behind it.
    for (const key of Object.keys(source)) map[key] = source[key];
  }
  return map;
}

// The value stored under `name` itself, or undefined; never something inherited.
export function placeholderValue(values, name) {
  return values && typeof values === 'object' && hasOwn(values, name) ? values[name] : undefined;
}

// A copy of the map with `name` set to `text`.
export function withPlaceholderValue(values, name, text) {
  const next = placeholderValueMap(values);
  next[name] = text;
  return next;
}

function textOf(values, name) {
  const value = placeholderValue(values, name);
  return value === undefined || value === null ? '' : String(value);
}

export function fillPlaceholders(text, values) {
  const once = String(text ?? '').replace(DOUBLE, (_, name) => textOf(values, name));
  return once.replace(SINGLE, (_, name) => textOf(values, name));
}

// The values map with an empty entry for every name the text has and the map lacks; the same map when none.
export function withPlaceholderNames(values, text) {
  const source = values && typeof values === 'object' ? values : {};
  const missing = findPlaceholders(text).filter((name) => !hasOwn(source, name));
  if (missing.length === 0) return values;
  const next = placeholderValueMap(source);
  for (const name of missing) next[name] = '';
  return next;
}
