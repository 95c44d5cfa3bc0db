import { describe, expect, it } from 'vitest';
import { joinModelKey, modalityLabel, modelKeyLabel, parseModelKey } from './modelKey.js';

describe('model keys', () => {
  it('joins and splits at the first "::"', () => {
    expect(joinModelKey('p1', 'a::b')).toBe('p1::a::b');
    expect(parseModelKey('p1::a::b')).toEqual({ providerId: 'p1', modelId: 'a::b' });
  });
  it('refuses a key without "::"', () => {
    expect(() => parseModelKey('nokey')).toThrow('Invalid model key: nokey');
  });
  it.each([
    ['nokey', [], 'nokey'],
    ['p1::gpt', [{ id: 'p1', name: '  Open  ' }], 'Open::gpt'],
    ['p1::gpt', [{ id: 'p1', name: '   ' }], 'p1::gpt'],
    ['p2::gpt', [{ id: 'p1', name: 'Open' }], 'p2::gpt'],
  ])('%s labels as %s', (key, providers, label) => expect(modelKeyLabel(key, providers)).toBe(label));
  it.each([['text', 'Text / chat'], ['audio_music', 'Sound / music'], ['weird', 'weird']])(
    'modality %s labels %s', (m, l) => expect(modalityLabel(m)).toBe(l));
});
