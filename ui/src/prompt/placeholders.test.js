import { describe, expect, it } from 'vitest';
import {
  fillPlaceholders, findPlaceholders, placeholderValue, placeholderValueMap, withPlaceholderNames, withPlaceholderValue,
} from './placeholders.js';

describe('findPlaceholders', () => {
  it.each([
    ['{{a}} {b} {{ c }}', ['a', 'c', 'b']],
    ['Hi {{ name }}, {name}!', ['name']],
    ['{{x}}{{x}} {x}', ['x']],
    ['{ name } {{first-name}} {{}} {a.b}', []],
    ['{{\n\tmulti_1 \n}}', ['multi_1']],
    ['{Name} {name}', ['Name', 'name']],
  ])('%j lists %j', (text, names) => {
    expect(findPlaceholders(text)).toEqual(names);
  });
});

describe('fillPlaceholders', () => {
  it.each([
    ['Hi {{ name }}, {name}!', { name: 'Ann' }, 'Hi Ann, Ann!'],
    ['{ name } {{first-name}} {{}}', { name: 'x', 'first-name': 'y' }, '{ name } {{first-name}} {{}}'],
    ['[{{a}}][{b}]', {}, '[][]'],
    ['[{{a}}]', { a: null }, '[]'],
    ['{{a}}', { a: 'see {b}', b: 'B' }, 'see B'],
    ['{{A}} {a}', { a: 'lower' }, ' lower'],
  ])('%j with %j gives %j', (text, values, filled) => {
    expect(fillPlaceholders(text, values)).toBe(filled);
  });
});

describe('withPlaceholderNames', () => {
  it('adds missing names with empty values and keeps known ones', () => {
    expect(withPlaceholderNames({ a: '1', gone: 'kept' }, '{{a}} {b} {{c}}')).toEqual({ a: '1', gone: 'kept', c: '', b: '' });
  });
  it('returns the same map when nothing is missing', () => {
    const values = { a: '1' };
    expect(withPlaceholderNames(values, '{a}')).toBe(values);
  });
});

// Names that an ordinary object would answer from its prototype.
describe.each(['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf'])('the placeholder name %s', (name) => {
  it('is found in both forms', () => {
    expect(findPlaceholders(`{{ ${name} }} {${name}}`)).toEqual([name]);
  });

  it('fills to the empty text without a value, and to its own value', () => {
    expect(fillPlaceholders(`[{{${name}}}][{${name}}]`, {})).toBe('[][]');
    expect(fillPlaceholders(`[{{${name}}}][{${name}}]`, placeholderValueMap(null))).toBe('[][]');
    expect(fillPlaceholders(`[{{${name}}}]`, withPlaceholderValue(null, name, 'mine'))).toBe('[mine]');
  });

  it('gets an own empty entry in a map without inherited keys, and keeps its value there', () => {
    const values = withPlaceholderNames(placeholderValueMap(null), `{{${name}}}`);
    expect(Object.getPrototypeOf(values)).toBe(null);
    expect(Object.keys(values)).toEqual([name]);
    expect(placeholderValue(values, name)).toBe('');
    const set = withPlaceholderValue(values, name, 'typed');
    expect(Object.getPrototypeOf(set)).toBe(null);
    expect(placeholderValue(set, name)).toBe('typed');
    expect(withPlaceholderNames(set, `{${name}}`)).toBe(set);
    expect(JSON.parse(JSON.stringify(set))).toEqual(JSON.parse(`{"${name}":"typed"}`));
  });

  it('survives a copy from parsed JSON, as a stored session brings it', () => {
    const copy = placeholderValueMap(JSON.parse(`{"${name}":"restored","other":"x"}`));
    expect(Object.getPrototypeOf(copy)).toBe(null);
    expect(placeholderValue(copy, name)).toBe('restored');
    expect(fillPlaceholders(`{{${name}}}-{other}`, copy)).toBe('restored-x');
  });

  it('is never read from an ordinary object\'s prototype', () => {
    expect(placeholderValue({}, name)).toBe(undefined);
  });
});
