// The model-parameters text: lenient parsing for the editor's controls, and the rewrites they make.
import { isPlainObject } from '../shared/isPlainObject.js';

export { isPlainObject };

export function parseModelParameters(text) {
  const source = String(text ?? '');
  if (source.trim() === '') return {};
  try {
    const value = JSON.parse(source);
    return isPlainObject(value) ? value : {};
  } catch {
    return {};
  }
}

export function formatModelParameters(object) {
  return JSON.stringify(object, null, 2);
}

// Applies `change` to a shallow copy of the parsed text and writes it back indented by two spaces.
export function editParametersText(text, change) {
  const copy = { ...parseModelParameters(text) };
  change(copy);
  return formatModelParameters(copy);
}

// Strict parse for a run: an empty text counts as "{}".
export function parseParametersStrict(text) {
  const source = String(text ?? '').trim() === '' ? '{}' : String(text);
  let value;
  try {
    value = JSON.parse(source);
  } catch (e) {
    return { error: e && e.message ? e.message : String(e) };
  }
  if (!isPlainObject(value)) return { error: 'Must be a JSON object' };
  return { value };
}

export function seedFieldText(parameters) {
  const seed = parameters ? parameters.seed : undefined;
  return typeof seed === 'number' && Number.isFinite(seed) ? String(Math.floor(seed)) : '';
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
export const SEED_ERROR = 'Seed must be a non-negative integer.';

// What leaving the Seed field does: {remove}, {seed} or {error}.
export function parseSeedText(text) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return { remove: true };
  if (!DECIMAL.test(trimmed)) return { error: SEED_ERROR };
  const value = Number(trimmed);
  if (!Number.isInteger(value) || value < 0) return { error: SEED_ERROR };
  return { seed: value === 0 ? 0 : value };
}

export function applySeed(parameters, parsed) {
  if (parsed.remove) delete parameters.seed;
  else parameters.seed = parsed.seed;
}

const EFFORTS = ['low', 'medium', 'high'];

export function reasoningEffortOf(parameters) {
  if (!parameters) return '';
  const candidates = [
    parameters.reasoningEffort,
    parameters.reasoning_effort,
    isPlainObject(parameters.reasoning) ? parameters.reasoning.effort : undefined,
  ];
  const first = candidates.find((v) => v !== undefined && v !== null);
  if (typeof first !== 'string') return '';
  const normal = first.trim().toLowerCase();
  return EFFORTS.includes(normal) ? normal : '';
}

export function applyReasoningEffort(parameters, value) {
  if (!value) {
    delete parameters.reasoningEffort;
    delete parameters.reasoning_effort;
    if (isPlainObject(parameters.reasoning)) {
      const rest = { ...parameters.reasoning };
      delete rest.effort;
      if (Object.keys(rest).length === 0) delete parameters.reasoning;
      else parameters.reasoning = rest;
    }
    return;
  }
  parameters.reasoningEffort = value;
  parameters.reasoning_effort = value;
  parameters.reasoning = { ...(isPlainObject(parameters.reasoning) ? parameters.reasoning : {}), effort: value };
}

export const reasoningEffortOptions = [
  { label: '--', value: '' },
  { label: 'Low', value: 'low' },
  { label: 'Medium', value: 'medium' },
  { label: 'High', value: 'high' },
];

// What is sent to providers: the page's own `evaluators` key stays home.
export function parametersForRequest(parameters) {
  if (!isPlainObject(parameters) || !('evaluators' in parameters)) return parameters;
  const copy = { ...parameters };
  delete copy.evaluators;
  return copy;
}
