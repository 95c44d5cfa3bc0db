// Prompt variants: ids, the live editor text, the operations of the variant bar and their status.

export const initialVariants = () => [{ id: 'v1', label: 'v1', text: '' }];

export function nextVariantId(list, now = Date.now) {
  const taken = new Set((list || []).map((v) => v.id));
  for (let n = 1; n <= 9999; n += 1) if (!taken.has(`v${n}`)) return `v${n}`;
  return `v${now()}`;
}

// The list with the editor text put into the active record.
export function currentVariants(list, activeId, prompt) {
  return list.map((v) => (v.id === activeId ? { ...v, text: prompt } : v));
}

export function isBlank(text) {
  return String(text ?? '').trim() === '';
}

// Each operation takes {variants, activeId, prompt} and gives the next one, or null when it does nothing.
export function addVariantOp(state, duplicate, now) {
  const list = currentVariants(state.variants, state.activeId, state.prompt);
  const id = nextVariantId(list, now);
  const text = duplicate ? state.prompt : '';
  return { variants: [...list, { id, label: id, text }], activeId: id, prompt: text };
}

export function switchVariantOp(state, id) {
  if (id === state.activeId) return null;
  const target = state.variants.find((v) => v.id === id);
  if (!target) return null;
  const list = currentVariants(state.variants, state.activeId, state.prompt);
  return { variants: list, activeId: id, prompt: target.text };
}

export function deleteVariantOp(state, id) {
  if (state.variants.length <= 1) return null;
  if (!state.variants.some((v) => v.id === id)) return null;
  const list = currentVariants(state.variants, state.activeId, state.prompt).filter((v) => v.id !== id);
  if (id !== state.activeId) return { variants: list, activeId: state.activeId, prompt: state.prompt };
  return { variants: list, activeId: list[0].id, prompt: list[0].text };
}

export function renameVariantOp(state, id, text) {
  const label = String(text ?? '').trim();
  if (label === '' || !state.variants.some((v) => v.id === id)) return null;
  return { ...state, variants: state.variants.map((v) => (v.id === id ? { ...v, label } : v)) };
}

export function variantStatus(variantId, jobs) {
  const own = (jobs || []).filter((j) => j.variantId === variantId);
  if (own.length === 0) return 'idle';
  if (own.some((j) => j.status === 'running' || j.status === 'queued')) return 'pending';
  if (own.some((j) => j.status === 'failed') && !own.some((j) => j.status === 'completed')) return 'failed';
  return 'done';
}

export function variantStatusMap(variants, jobs) {
  const map = {};
  for (const v of variants) map[v.id] = variantStatus(v.id, jobs);
  return map;
}

export const variantStatusColor = {
  pending: '#f59e0b',
  done: '#16a34a',
  failed: '#dc2626',
};

// The add button of the variant bar, by the number of variants and whether the editor text is blank.
export function addButtonFor(count, activeBlank) {
  if (count <= 1) {
    return {
      text: '+ Add variant',
      tooltip: 'Add another prompt variant — run all variants against all selected models in one go',
      duplicate: !activeBlank,
    };
  }
  return activeBlank
    ? { text: '+ Blank variant', tooltip: 'Add another blank variant', duplicate: false }
    : { text: '+ Duplicate', tooltip: 'Duplicate the current variant', duplicate: true };
}
