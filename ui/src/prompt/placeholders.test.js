import { describe, expect, it } from 'vitest';
import { fillPlaceholders, findPlaceholders, withPlaceholderNames } from './placeholders.js';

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
