// Texts cut to a length for a name or a preview. A length counts UTF-16 units, as `length` does; a cut that
// would fall between the two halves of a surrogate pair (an emoji, a rare CJK character) falls before the pair,
// so the result never ends in half a character, which the native side cannot read as text.
const isHigh = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

// The start of `text`, at most `limit` units long, ending on a whole character.
export function cutText(text, limit) {
  const source = String(text ?? '');
  if (source.length <= limit) return source;
  const end = limit > 0 && isHigh(source.charCodeAt(limit - 1)) && isLow(source.charCodeAt(limit)) ? limit - 1 : limit;
  return source.slice(0, Math.max(end, 0));
}
