import { describe, expect, test } from 'vitest';
import { distinctPath, outputFileExtension, outputFileName, outputPath, sanitizePathPart } from './outputPaths.js';
import { assetFileName } from '../run/media.js';

const UUID = '3f1c2a9e-8b7d-4c6e-9a21-5d4f3b2e1a0c';
const PNG_B64 = 'iVBORw0KGgo=';

describe('sanitizePathPart', () => {
  test.each([
    ['a b//c', 56, 'a_b_c'],
    ['::', 56, 'model'],
    ['', 56, 'model'],
    [UUID, 48, UUID],
    ['__x__', 56, '_x_'],
    ['é-ü.ok', 56, '-_.ok'],
    [`${UUID}::gpt-4o`, 56, `${UUID}_gpt-4o`],
    [`${UUID}::fal-ai/flux/dev/image-to-image`, 56, `${UUID}_fal-ai_flux_dev_ima`],
    ['abcdef', 3, 'abc'],
  ])('%j (limit %i) → %j', (text, limit, expected) => {
    expect(sanitizePathPart(text, limit)).toBe(expected);
  });
});

describe('outputFileExtension', () => {
  test.each([
    ['photo.WEBP', 'image', 'webp'],
    ['clip.mp4', 'video', 'mp4'],
    ['output-1.png', 'image', 'png'],
    ['noext', 'image', 'png'],
    ['noext', 'video', 'mp4'],
    ['noext', 'audio', 'mp3'],
    ['noext', 'file', 'dat'],
    ['trailing.', 'audio', 'mp3'],
    ['weird.ta-r', 'file', 'dat'],
  ])('%j (%s) → %s', (name, type, expected) => {
    expect(outputFileExtension(name, type)).toBe(expected);
  });
});

test('an output path is the scenario folder, the model folder and the output position', () => {
  expect(outputPath(UUID, `${UUID}::gpt-4o`, 1, 'webp')).toBe(`scenarios/${UUID}/${UUID}_gpt-4o/asset_1.webp`);
  expect(outputPath(UUID, `${UUID}::a-model-id-longer-than-nineteen`, 0, 'png'))
    .toBe(`scenarios/${UUID}/${UUID}_a-model-id-longer-t/asset_0.png`);
  const taken = new Set(['x/asset_0.png', 'x/asset_0_2.png']);
  expect(distinctPath('x/asset_0.png', taken)).toBe('x/asset_0_3.png');
  expect(distinctPath('x/asset_1.png', taken)).toBe('x/asset_1.png');
});

// The file name of a data address is what assetFileName gives, found without parsing the whole address.
test.each([
  `data:image/png;base64,${PNG_B64}`,
  'data:image/png;base64,AAAA/BB',
  'data:image/png;base64,AAAA/BB//',
  'data:;base64,AAEC',
  'data:a.b/c.d;base64,AAAA',
  'data:a.b/c.d;base64,AA/AA',
  'data:x.y;base64,AAA/',
  'data:x.y;base64,///',
  'DATA:IMAGE/X.PNG;BASE64,QUJD',
  'data:a.b#c/d.e;base64,AAAA',
  'data:a.b?c/d.e;base64,AAAA',
  'data:a b.c;base64,AAAA',
  'data:a/b.c;base64,AA\nAA',
  'data:a/b.c;base64,AA AA.',
  'data:a/b.c;base64,AA%2E',
  'data:x;base64,AA/b.c?d',
  'data:x;base64,AA/b.c#d/e',
  'data:x;base64,AA/b.c\t',
  'data:x;base64,AA/b.c ',
  'data:x;base64,AA/b.c\u0001',
  'data:x;base64,AA/b\t.png',
  'data:x;base64,AA/b.c\n/',
  'data:x;base64,AA/\u00e9.png',
  'data:x;base64,AA/b.c/\u00a0/',
])('outputFileName(%j)', (url) => {
  for (const type of ['image', 'audio', 'other']) {
    expect(outputFileName({ type, url }, url, 2)).toBe(assetFileName({ type, url }, 2));
  }
});

// The same for long addresses, where what decides the name lies far from the end.
const MB = 'QUJD'.repeat(1 << 14);
test.each([
  ['base64 text with a slash near its end', `data:image/png;base64,${MB}/AB+/QQ==`],
  ['base64 text with no slash at all', `data:image/png;base64,${MB}`],
  ['no slash at all and a dot in the type', `data:application/vnd.x;base64,${MB}`],
  ['a dot after the last slash', `data:image/png;base64,${MB}/name.png`],
  ['a "?" early on', `data:image/png;base64,AA?${MB}/name.png`],
  ['a "#" in the middle', `data:image/png;base64,${MB}#${MB}/name.png`],
  ['a line break in the last segment', `data:image/png;base64,${MB}/na\nme.png`],
  ['line breaks all through', `data:image/png;base64,${MB.replace(/(.{76})/g, '$1\n')}/name.png`],
  ['not base64', `data:image/png,${MB}/name.png`],
])('outputFileName of a long address: %s', (_, url) => {
  for (const type of ['image', 'other']) {
    expect(outputFileName({ type, url }, url, 2)).toBe(assetFileName({ type, url }, 2));
  }
});
