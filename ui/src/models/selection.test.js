import { describe, expect, it } from 'vitest';
import {
  buildSavedModelMap, falHints, mergeCapabilities, modelCapabilities, savedModelRows, selectionGroup,
  toggleSelection, uploadSlotsFor, visibleModelRows,
} from './selection.js';

const model = (id, modality, flags = {}, providerId = 'p1') => ({
  id, providerId, modelId: id, displayName: id.toUpperCase(), modality,
  referenceImage: false, referenceAudio: false, acceptsFileAttachments: false, ...flags,
});

describe('selectionGroup', () => {
  it.each([
    [model('a', 'text', { acceptsFileAttachments: true }), 'user:text'],
    [model('a', 'image', { referenceImage: true }), 'user:image:ref'],
    [model('a', 'image', { referenceAudio: true }), 'user:image:noref'],
    [model('a', 'video'), 'user:video:noref'],
    [model('a', 'audio_music', { referenceAudio: true }), 'user:audio_music:ref'],
    [model('a', 'other'), 'unknown'],
    [undefined, 'unknown'],
  ])('%j is %s', (m, group) => expect(selectionGroup(m)).toBe(group));
});

const slotsOf = (...models) => uploadSlotsFor(mergeCapabilities(models.map(modelCapabilities))).map((s) => s.fieldName);

describe('upload slots', () => {
  it.each([
    [[model('a', 'image', { referenceImage: true, acceptsFileAttachments: true })], ['images']],
    [[model('a', 'image', { acceptsFileAttachments: true })], ['file']],
    [[model('a', 'image', { referenceImage: true })], ['image']],
    [[model('a', 'video', { referenceImage: true })], ['image', 'startImage']],
    [[model('a', 'video', { referenceImage: true, acceptsFileAttachments: true })], ['image', 'startImage', 'file']],
    [[model('a', 'audio_music', { referenceAudio: true, acceptsFileAttachments: true })], ['referenceAudio']],
    [[model('a', 'text', { acceptsFileAttachments: true })], ['file']],
    [[model('a', 'text')], []],
    [[], []],
  ])('%j offers %j', (models, fields) => expect(slotsOf(...models)).toEqual(fields));
  it('the multi-image slot takes several image files', () => {
    expect(uploadSlotsFor({ supportsMultipleImages: true, supportsImageInput: true })[0]).toMatchObject({
      fieldName: 'images', label: 'Reference images', accept: 'image/*', multiple: true,
    });
  });
});

describe('toggle and filters', () => {
  const saved = [
    model('img-ref', 'image', { referenceImage: true }),
    model('img-ref2', 'image', { referenceImage: true }),
    model('img', 'image'),
    model('txt', 'text', { acceptsFileAttachments: true }),
    model('txt2', 'text'),
  ];
  const map = buildSavedModelMap(saved);
  const rows = savedModelRows(saved, [{ id: 'p1', name: 'Prov' }], '');

  it('ticks, unticks and refuses another group', () => {
    let r = toggleSelection([], 'p1::img-ref', map);
    expect(r).toEqual({ selected: ['p1::img-ref'], refused: false });
    r = toggleSelection(r.selected, 'p1::img', map);
    expect(r.refused).toBe(true);
    r = toggleSelection(['p1::img-ref'], 'p1::img-ref', map);
    expect(r.selected).toEqual([]);
  });
  it('text models with and without file attachments share a group', () => {
    expect(toggleSelection(['p1::txt'], 'p1::txt2', map)).toEqual({ selected: ['p1::txt', 'p1::txt2'], refused: false });
  });
  it('a first key without a saved model compares nothing', () => {
    expect(toggleSelection(['gone::x'], 'p1::img', map).refused).toBe(false);
  });
  it('lists only the first ticked model group, and all again when empty', () => {
    expect(visibleModelRows(rows, ['p1::img-ref'], map).map((r) => r.savedId)).toEqual(['img-ref', 'img-ref2']);
    expect(visibleModelRows(rows, [], map)).toHaveLength(5);
  });
  it.each([
    ['  SOUND ', []], ['text / chat', ['txt', 'txt2']], ['prov', ['img-ref', 'img-ref2', 'img', 'txt', 'txt2']],
    ['p1::img-r', ['img-ref', 'img-ref2']], ['IMG', ['img-ref', 'img-ref2', 'img']],
  ])('search %j finds %j', (search, ids) => {
    expect(savedModelRows(saved, [{ id: 'p1', name: 'Prov' }], search).map((r) => r.savedId)).toEqual(ids);
  });
  it('names the provider by id when it is unknown', () => {
    expect(savedModelRows([model('x', 'text', {}, 'pz')], [], '')[0].providerName).toBe('pz');
  });
});

describe('falHints', () => {
  it('follows the selected models and their providers', () => {
    const saved = [model('a', 'image', { referenceImage: true }, 'pf'), model('b', 'text', { acceptsFileAttachments: true })];
    const hints = falHints(['pf::a', 'p1::b', 'gone::x'], buildSavedModelMap(saved),
      [{ id: 'pf', provider_kind: 'fal' }, { id: 'p1', provider_kind: 'openai' }]);
    expect(hints).toEqual({
      hasFal: true, outputText: true, outputImage: true, outputVideo: false, outputAudio: false,
      acceptsFiles: true, acceptsImages: true, categories: ['Image', 'Text / chat'],
    });
  });
});
