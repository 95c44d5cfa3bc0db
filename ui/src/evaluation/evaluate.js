// Evaluation rules: kept under `evaluators` in the model parameters, applied to every answer of a run.
import { isPlainObject } from '../shared/isPlainObject.js';

export const MAX_RULES = 6;

export const ruleTypeOptions = [
  { label: 'Text contains', value: 'contains' },
  { label: 'Text equals', value: 'equals' },
  { label: 'Regex', value: 'regex' },
  { label: 'Min length', value: 'minLength' },
  { label: 'Max length', value: 'maxLength' },
];

export function rulesInForce(parameters) {
  const list = isPlainObject(parameters) ? parameters.evaluators : undefined;
  if (!Array.isArray(list)) return [];
  return list.filter(isPlainObject).slice(0, MAX_RULES);
}

const present = (v) => v !== undefined && v !== null;
const firstPresent = (...values) => values.find(present);

export function ruleName(rule, index) {
  const name = rule ? rule.name : undefined;
  return present(name) && String(name) !== '' ? String(name) : `Evaluator ${index + 1}`;
}

function evaluateRule(rule, index, t) {
  const type = present(rule.type) ? String(rule.type).trim().toLowerCase() : '';
  const name = ruleName(rule, index);
  const result = (passed, message) => ({ name, passed, message });

  if (type === 'contains' || type === 'equals' || type === 'text') {
    let comparison = type;
    if (type === 'text') comparison = present(rule.mode) ? String(rule.mode).toLowerCase() : 'contains';
    const wanted = firstPresent(rule.text, rule.value);
    const u = present(wanted) ? String(wanted).trim() : '';
    if (u === '') return result(false, 'Missing text value');
    if (comparison === 'equals') {
      return t.trim() === u ? result(true, 'Exact match') : result(false, 'Expected exact match');
    }
    return t.toLowerCase().includes(u.toLowerCase())
      ? result(true, 'Contains match')
      : result(false, `Missing "${u}"`);
  }
  if (type === 'regex') {
    const pattern = present(rule.pattern) ? String(rule.pattern).trim() : '';
    if (pattern === '') return result(false, 'Missing regex pattern');
    let re;
    try {
      re = new RegExp(pattern, present(rule.flags) ? String(rule.flags) : 'i');
    } catch {
      return result(false, 'Invalid regex pattern');
    }
    return re.test(t) ? result(true, 'Regex match') : result(false, `Regex did not match (${pattern})`);
  }
  if (type === 'minlength' || type === 'min_length') {
    const bound = firstPresent(rule.minLength, rule.min, rule.value);
    const n = present(bound) ? Number(bound) : NaN;
    if (!Number.isFinite(n)) return result(false, 'Invalid min length');
    return t.length >= n ? result(true, `Length >= ${n}`) : result(false, `Length below ${n}`);
  }
  if (type === 'maxlength' || type === 'max_length') {
    const bound = firstPresent(rule.maxLength, rule.max, rule.value);
    const n = present(bound) ? Number(bound) : NaN;
    if (!Number.isFinite(n)) return result(false, 'Invalid max length');
    return t.length <= n ? result(true, `Length <= ${n}`) : result(false, `Length above ${n}`);
  }
  return result(false, `Unsupported evaluator type: ${type || 'unknown'}`);
}

// Null when there is no rule; otherwise one result per rule and whether all passed.
export function evaluateOutput(text, rules) {
  if (!rules || rules.length === 0) return null;
  const t = typeof text === 'string' ? text : '';
  const results = rules.map((rule, i) => evaluateRule(rule, i, t));
  return { passed: results.every((r) => r.passed), results };
}

// The composer's "Add": {rule} or {severity, detail} for a refusal.
export function composeRule({ name, type, value }, countInForce) {
  if (countInForce >= MAX_RULES) return { severity: 'warn', detail: 'You can define up to 6 evaluators.' };
  const v = String(value ?? '').trim();
  if (v === '') return { severity: 'error', detail: 'Evaluator value is required.' };
  const ruleNameText = String(name ?? '').trim() || `Evaluator ${countInForce + 1}`;
  switch (type) {
    case 'minLength':
    case 'maxLength': {
      const n = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(v) ? Number(v) : NaN;
      if (!Number.isInteger(n) || n < 0) {
        return { severity: 'error', detail: 'Length evaluators require a non-negative integer.' };
      }
      return { rule: { name: ruleNameText, type, [type]: n === 0 ? 0 : n } };
    }
    case 'equals':
      return { rule: { name: ruleNameText, type: 'equals', text: v, mode: 'equals' } };
    case 'regex':
      return { rule: { name: ruleNameText, type: 'regex', pattern: v } };
    default:
      return { rule: { name: ruleNameText, type: 'contains', text: v, mode: 'contains' } };
  }
}

export function addRuleChange(rule) {
  return (parameters) => {
    parameters.evaluators = [...rulesInForce(parameters), rule].slice(0, MAX_RULES);
  };
}

export function removeRuleChange(index) {
  return (parameters) => {
    const rules = rulesInForce(parameters).filter((_, i) => i !== index);
    if (rules.length === 0) delete parameters.evaluators;
    else parameters.evaluators = rules;
  };
}
