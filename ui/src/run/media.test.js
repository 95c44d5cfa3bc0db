import { describe, expect, it } from 'vitest';
import { assetFileName, classifyMediaUrl, extractMediaAssets, isSafeMediaUrl, structuredScan, textScan } from './media.js';

describe('classifyMediaUrl', () => {
  it.each([
    ['data:image/png;base64,AA', 'image'], ['https://x/a.PNG?sig=1', 'image'], ['https://x/a.mp4', 'video'],
    ['https://x/a.MOV', 'video'], ['data:audio/wav;base64,AA', 'audio'], ['https://x/a.flac', 'audio'],
    ['https://v3.fal.media/files/abc', 'image'], ['https://x/doc.pdf', 'file'], ['https://x/a.png.txt', 'file'],
  ])('%s is %s', (url, type) => expect(classifyMediaUrl(url)).toBe(type));
});

describe('structured scan of a fal.ai reply', () => {
  it('takes images under data and never the same address twice', () => {
    const reply = { data: { images: [{ url: 'https://cdn.x/out.png', width: 1 }] }, seed: 4 };
    expect(structuredScan(reply)).toEqual([{ type: 'image', url: 'https://cdn.x/out.png' }]);
  });
  it('reads the object type from mime_type and classifies file keys', () => {
    const reply = {
      output: { video: { url: 'https://x/clip', mime_type: 'video/mp4' }, files: ['https://x/track.wav', 'https://x/r.pdf'] },
    };
    expect(structuredScan(reply)).toEqual([
      { type: 'video', url: 'https://x/clip' }, { type: 'audio', url: 'https://x/track.wav' }, { type: 'file', url: 'https://x/r.pdf' },
    ]);
  });
  it('deep-scans, skipping logs, metrics and the queue addresses', () => {
    const reply = {
      logs: ['https://x/log.png'], metrics: { u: 'https://x/m.png' }, Status_URL: 'https://x/s.png',
      deep: { a: [{ href: 'https://x/h.webp' }] },
    };
    expect(structuredScan(reply)).toEqual([{ type: 'image', url: 'https://x/h.webp' }]);
  });
  it('stops below depth 14', () => {
    let nested = 'https://x/deep.png';
    for (let i = 0; i < 15; i += 1) nested = [nested];
    expect(structuredScan({ a: nested })).toEqual([]);
    expect(structuredScan({ a: [[[[[['https://x/ok.png']]]]]] })).toHaveLength(1);
  });
  it('never takes a script address as media', () => {
    expect(structuredScan({ images: [{ url: 'javascript:alert(1)' }, 'javascript:alert(2)'] })).toEqual([]);
  });
});

describe('extractMediaAssets', () => {
  it('falls back to the text scan for a fal.ai reply that is not JSON or holds nothing', () => {
    expect(extractMediaAssets('fal', 'see https://x/a.png', 'not json')).toEqual([{ type: 'image', url: 'https://x/a.png' }]);
    expect(extractMediaAssets('fal', 'see https://x/a.png', '{"ok":true}')).toHaveLength(1);
  });
  it('ignores the raw reply for other kinds', () => {
    expect(extractMediaAssets('openai', 'plain', '{"images":["https://x/a.png"]}')).toEqual([]);
  });
});

describe('textScan', () => {
  it.each([
    ['Watch (https://x/clip.mp4).', [{ type: 'video', url: 'https://x/clip.mp4' }]],
    ['"https://x/a.png", https://x/a.png; https://x/b.JPG?x=1', [
      { type: 'image', url: 'https://x/a.png' }, { type: 'image', url: 'https://x/b.JPG?x=1' }]],
    ['https://fal.media/files/xyz and https://x/doc.pdf', [{ type: 'image', url: 'https://fal.media/files/xyz' }]],
    ['<img src=https://x/a.gif>', [{ type: 'image', url: 'https://x/a.gif' }]],
    ['https://x/a.bmp is not taken from text', []],
  ])('%j gives %j', (text, assets) => expect(textScan(text)).toEqual(assets));
});

describe('assetFileName', () => {
  it.each([
    [{ type: 'image', url: 'data:image/png;base64,iVBOR' }, 0, 'output-1.png'],
    [{ type: 'video', url: 'https://x/files/clip%20a.mp4?x=1' }, 3, 'clip%20a.mp4'],
    [{ type: 'audio', url: 'https://x/files/' }, 1, 'output-2.mp3'],
    [{ type: 'file', url: 'not a url' }, 0, 'output-1.dat'],
  ])('%j at %i is %s', (asset, index, name) => expect(assetFileName(asset, index)).toBe(name));
});

describe('isSafeMediaUrl', () => {
  it.each([
    ['https://x/a.png', true], ['data:video/mp4;base64,AA', true], ['qyfile://localhost/%2Fa.png', true],
    ['javascript:alert(1)', false], ['data:text/html,<b>', false], ['file:///etc/passwd', false],
  ])('%s is %s', (url, safe) => expect(isSafeMediaUrl(url)).toBe(safe));
});
