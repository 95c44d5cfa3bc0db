import { describe, expect, test } from 'vitest';
import { cutText } from './cutText.js';

const EMOJI = '\u{1F600}'; // two UTF-16 units
const hasLoneSurrogate = (text) => /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(text);

describe('cutText', () => {
  test.each([
    ['shorter than the limit', 'abc', 5, 'abc'],
    ['exactly the limit', 'abcde', 5, 'abcde'],
    ['plain text past the limit', 'abcdef', 5, 'abcde'],
    ['an emoji across the cut', `abcd${EMOJI}x`, 5, 'abcd'],
    ['an emoji that ends at the cut', `abc${EMOJI}x`, 5, `abc${EMOJI}`],
    ['an emoji right after the cut', `abcde${EMOJI}`, 5, 'abcde'],
    ['emoji only, the cut in the third', EMOJI.repeat(4), 5, EMOJI.repeat(2)],
    ['an emoji across a cut of one', EMOJI, 1, ''],
    ['a limit of nothing', 'abc', 0, ''],
    ['a combining mark kept as its own code point', 'abcde\u0301f', 6, 'abcde\u0301'],
    ['a letter and its mark cut apart', 'abcde\u0301', 5, 'abcde'],
    ['nothing given', undefined, 5, ''],
    ['a number', 1234567, 3, '123'],
  ])('%s', (_, text, limit, expected) => {
    const cut = cutText(text, limit);
    expect(cut).toBe(expected);
    expect(cut.length).toBeLessThanOrEqual(limit);
    expect(hasLoneSurrogate(cut)).toBe(false);
  });

  // Every cut of a text full of pairs, at every length: never half a character.
  test('no cut of a text of emoji and letters ends in half an emoji', () => {
    const text = `a${EMOJI}b${EMOJI}${EMOJI}cd${EMOJI}`;
    for (let limit = 0; limit <= text.length + 1; limit += 1) {
      const cut = cutText(text, limit);
      expect(text.startsWith(cut)).toBe(true);
      expect(hasLoneSurrogate(cut)).toBe(false);
      expect(limit - cut.length).toBeLessThanOrEqual(1);
    }
  });
});
