import { describe, expect, it } from 'vitest';
import {
  attachmentLabel, base64OfBytes, buildFalParameters, collectUploadEntries, dialogFiltersFor, dialogOptionsFor,
  fileNameOfPath, flattenInput, makeFile, mimeTypeForFileName, pruneFilesToSlots, readFileAsDataUrl, restoreAttachments,
} from './files.js';

describe('names and types', () => {
  it.each([
    ['/home/u/a.png', 'a.png'], ['C:\\x\\y.JPG', 'y.JPG'], ['dir/', 'dir/'], ['plain', 'plain'],
  ])('fileNameOfPath(%j) = %j', (p, n) => expect(fileNameOfPath(p)).toBe(n));
  it.each([
    ['photo.PNG', 'image/png'], ['a.jpeg', 'image/jpeg'], ['track.m4a', 'application/octet-stream'],
    ['a.MPEG', 'audio/mpeg'], ['clip.m4v', 'video/mp4'], ['x.webm', 'video/webm'], ['noext', 'application/octet-stream'],
  ])('%s is %s', (n, t) => expect(mimeTypeForFileName(n)).toBe(t));
  it.each([
    [' IMAGE/* ', 'Images'], ['image/png', 'Images'], ['audio/*', 'Audio'], ['video/mp4', 'Video'], ['*/*', null],
  ])('filter of %j is %j', (accept, name) => expect(dialogFiltersFor(accept)?.name ?? null).toBe(name));
  it('the Audio filter offers m4a and the file slot has no filter', () => {
    expect(dialogFiltersFor('audio/*').extensions).toContain('m4a');
    expect(dialogOptionsFor({ accept: '*/*', multiple: false })).toEqual({ multiple: false, directory: false });
    expect(dialogOptionsFor({ accept: 'image/*', multiple: true }).filters[0].extensions)
      .toEqual(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg']);
  });
  it.each([
    [null, ''], [[], ''], [['/a/b.png'], 'b.png'], [['/a', '/b', '/c'], '3 files'], ['/x/y.wav', 'y.wav'],
  ])('attachmentLabel(%j) = %j', (v, l) => expect(attachmentLabel(v)).toBe(l));
});

describe('data URLs', () => {
  it.each([[[], ''], [[0x66], 'Zg=='], [[0x66, 0x6f], 'Zm8='], [[0x66, 0x6f, 0x6f], 'Zm9v'], [[255, 254, 253, 0], '//79AA==']])(
    'base64 of %j is %j', (bytes, text) => expect(base64OfBytes(Uint8Array.from(bytes))).toBe(text));
  it('matches btoa on a large buffer', () => {
    const bytes = Uint8Array.from({ length: 70001 }, (_, i) => (i * 7919) % 256);
    let binary = '';
    for (const b of bytes) binary += String.fromCharCode(b);
    expect(base64OfBytes(bytes)).toBe(btoa(binary));
  });
  it('uses the file type and fails with "read failed" without bytes', () => {
    expect(readFileAsDataUrl(makeFile('/p/photo.PNG', [1, 2, 3]))).toBe('data:image/png;base64,AQID');
    expect(readFileAsDataUrl(makeFile('track.m4a', [1]))).toBe('data:application/octet-stream;base64,AQ==');
    expect(() => readFileAsDataUrl({ name: 'x', type: 'image/png' })).toThrow('read failed');
  });
});

describe('flattenInput and buildFalParameters', () => {
  const png = (n) => makeFile(`/i/${n}.png`, [n]);
  const url = (n) => readFileAsDataUrl(png(n));

  it('flattens nested input, outer keys winning', () => {
    expect(flattenInput({ a: 1, input: { a: 2, b: 3, input: { c: 4, b: 5 } } })).toEqual({ c: 4, b: 3, a: 1 });
  });
  it('appends chosen images to a typed list, in order', () => {
    const params = { temperature: 1, input: { images: ['https://x/y.png'] } };
    const out = buildFalParameters(params, [{ fieldName: 'images', file: png(1) }, { fieldName: 'images', file: png(2) }]);
    expect(out.input.images).toEqual(['https://x/y.png', url(1), url(2)]);
    expect(params.input.images).toHaveLength(1);
    expect(out.temperature).toBe(1);
  });
  it.each([
    ['image', 'image'], ['startImage', 'start_image'], ['referenceAudio', 'reference_audio'], ['FILE', 'file'],
  ])('field %s lands under %s, overwriting a typed value', (field, key) => {
    const out = buildFalParameters({ input: { [key]: 'typed' } }, [{ fieldName: field, file: png(3) }]);
    expect(out.input[key]).toBe(url(3));
  });
  it.each([['text'], [['list']], [null]])('a typed input of %j is replaced by the files alone', (typed) => {
    expect(buildFalParameters({ input: typed }, [{ fieldName: 'image', file: png(1) }]).input).toEqual({ image: url(1) });
  });
  it('an unknown field changes nothing', () => {
    expect(buildFalParameters({}, [{ fieldName: 'other', file: png(1) }])).toEqual({ input: {} });
  });
});

describe('slots and restore', () => {
  const slots = [{ fieldName: 'images' }, { fieldName: 'file' }];
  it('collects files in slot order and ignores fields without a slot', () => {
    const files = { file: 'F', images: ['A', 'B'], image: 'X' };
    expect(collectUploadEntries(slots, files)).toEqual([
      { fieldName: 'images', file: 'A' }, { fieldName: 'images', file: 'B' }, { fieldName: 'file', file: 'F' },
    ]);
  });
  it('prunes files whose slot went away', () => {
    expect(pruneFilesToSlots({ images: 1, image: 2 }, slots)).toEqual({ images: 1 });
    const same = { file: 1 };
    expect(pruneFilesToSlots(same, slots)).toBe(same);
  });
  it('restores paths, giving null on a failed read and nothing for other kinds', async () => {
    const read = async (p) => { if (p.includes('bad')) throw new Error('nope'); return `file:${p}`; };
    expect(await restoreAttachments({ a: ['/1', '/2'], b: '/3', c: ['/ok', '/bad'], d: 5, e: null, f: '' }, read))
      .toEqual({ a: ['file:/1', 'file:/2'], b: 'file:/3', c: null });
  });
});
