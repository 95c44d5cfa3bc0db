// Build step: a utility style sheet keeps only the rules whose classes the page's modules name, so the main
// style sheet parsed before the first frame holds what the page uses. Rules without classes stay; so do
// at-rules other than @media, @supports and @layer blocks (keyframes, font faces), whole.

// Every word of the given sources that could be a class name ("flex", "md:col-6", "p-3").
export function classWords(sources) {
  const words = new Set();
  for (const text of sources) for (const m of text.matchAll(/[A-Za-z0-9_:-]+/g)) words.add(m[0]);
  return words;
}

function classesOf(selector) {
  return [...selector.matchAll(/\.((?:\\.|[A-Za-z0-9_-])+)/g)].map((m) => m[1].replace(/\\(.)/g, '$1'));
}

function selectorUsed(selectorList, used) {
  const isUsed = typeof used === 'function' ? used : (c) => used.has(c);
  return selectorList.split(',').some((selector) => classesOf(selector).every(isUsed));
}

// The end of the block that opens at `open` (the index of its "{").
function blockEnd(css, open) {
  let depth = 0;
  for (let i = open; i < css.length; i += 1) {
    const ch = css[i];
    if (ch === '"' || ch === "'") {
      const close = css.indexOf(ch, i + 1);
      i = close < 0 ? css.length : close;
    } else if (ch === '{') depth += 1;
    else if (ch === '}') {
      depth -= 1;
      if (depth === 0) return i;
    }
  }
  return css.length - 1;
}

// `used`: the set of class names in use, or a test of one class name.
export function keepUsedRules(css, used) {
  let out = '';
  let i = 0;
  while (i < css.length) {
    if (css.startsWith('/*', i)) {
      const end = css.indexOf('*/', i + 2);
      i = end < 0 ? css.length : end + 2;
      continue;
    }
    const open = css.indexOf('{', i);
    if (open < 0) break;
    const prelude = css.slice(i, open).trim();
    const end = blockEnd(css, open);
    const body = css.slice(open + 1, end);
    if (/^@(media|supports|layer)\b/i.test(prelude)) {
      const inner = keepUsedRules(body, used);
      if (inner !== '') out += `${prelude}{${inner}}`;
    } else if (prelude.startsWith('@') || selectorUsed(prelude, used)) {
      out += `${prelude}{${body}}`;
    }
    i = end + 1;
  }
  return out;
}

// The PrimeReact component a theme class belongs to: "p-dropdown-panel" → "dropdown", "p-component" →
// "component"; the rich-text editor's "ql-…" classes → "editor"; null for classes of no component ("pi").
export function componentOfClass(name) {
  const prime = /^p-([a-z0-9]+)/.exec(name);
  if (prime) return prime[1];
  return name.startsWith('ql-') ? 'editor' : null;
}

// A theme sheet's rules for the components that `words` name (class words of the page and of the PrimeReact
// modules it imports): every rule of a named component stays, as do the tokens, rules without classes and
// at-rules; a rule that needs a component nobody names goes.
export function keepUsedComponentRules(css, words) {
  const components = new Set();
  for (const w of words) {
    const c = componentOfClass(w);
    if (c) components.add(c);
  }
  return keepUsedRules(css, (name) => {
    const c = componentOfClass(name);
    return c === null || components.has(c);
  });
}
