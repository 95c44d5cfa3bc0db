import { describe, expect, it } from 'vitest';
import {
  FALLBACK_KINDS, catalogEntryLabel, catalogErrorText, copySavedModel, editProviderForm, filterProviders, modelOptions,
  newProviderForm, providerKindLabel, providerUpsertInput, savedModelInput, withProviderKind,
} from './providerLogic.js';

const kinds = [{ id: 'openai', label: 'OpenAI' }, { id: 'anthropic', label: 'Anthropic' }, { id: 'google', label: 'Google (Gemini)' }];

describe('provider form', () => {
  it('opens for adding with the first kind, or OpenAI without a list', () => {
    expect(newProviderForm(kinds)).toEqual({ id: null, name: 'OpenAI', provider_kind: 'openai', api_key: '', clear_api_key: false });
    expect(newProviderForm([])).toMatchObject({ name: 'OpenAI', provider_kind: 'openai' });
  });
  it('renames on a kind change only while adding', () => {
    expect(withProviderKind(newProviderForm(kinds), kinds, 'anthropic').name).toBe('Anthropic');
    const edit = editProviderForm({ id: 'p1', name: 'Mine', provider_kind: 'openai' });
    expect(withProviderKind(edit, kinds, 'anthropic')).toMatchObject({ name: 'Mine', provider_kind: 'anthropic' });
  });
  it.each([
    [{ name: '  ' }, { refusal: 'Name is required.' }],
    [{ provider_kind: '' }, { refusal: 'Select a provider.' }],
    [{ api_key: '   ' }, { input: { id: 'p1', name: 'Mine', providerKind: 'openai', apiKey: null, clearApiKey: false } }],
    [{ api_key: ' sk-1 ', clear_api_key: true }, { input: { id: 'p1', name: 'Mine', providerKind: 'openai', apiKey: 'sk-1', clearApiKey: true } }],
    [{ id: null, name: ' New ' }, { input: { id: null, name: 'New', providerKind: 'openai', apiKey: null, clearApiKey: false } }],
  ])('%j gives %j', (change, result) => {
    const form = { ...editProviderForm({ id: 'p1', name: 'Mine', provider_kind: 'openai' }), ...change };
    expect(providerUpsertInput(form)).toEqual(result);
  });
});

describe('provider labels and filter', () => {
  const providers = [{ id: '1', name: 'Work', provider_kind: 'google' }, { id: '2', name: 'Grok', provider_kind: 'xai' }];
  it('labels an unknown kind by its id', () => {
    expect(providerKindLabel(FALLBACK_KINDS, 'xai')).toBe('xai');
  });
  it.each([['', 2], ['GEMINI)', 1], ['  work ', 1], ['nothing', 0], ['xa', 1]])('filter %j lists %i', (f, n) => {
    expect(filterProviders(providers, kinds, f)).toHaveLength(n);
  });
});

describe('catalogue', () => {
  it.each([
    [{ id: 'gpt-4o', name: 'GPT 4o' }, 'GPT 4o (gpt-4o)'], [{ id: 'x', name: '' }, 'x'], [{ id: 'x', name: 'x' }, 'x'],
    [{ id: ' x ', name: 'x' }, 'x'],
  ])('%j labels %j', (entry, label) => expect(catalogEntryLabel(entry)).toBe(label));
  it('keeps the edited model first when the catalogue lacks it', () => {
    const edited = { modelId: 'old', displayName: 'Old One' };
    expect(modelOptions([{ id: 'a', name: 'A' }], { modelId: 'old' }, edited)).toEqual([
      { label: 'Old One (old)', value: 'old' }, { label: 'A (a)', value: 'a' },
    ]);
    expect(modelOptions([], { modelId: 'other' }, edited)).toEqual([{ label: 'other', value: 'other' }]);
    expect(modelOptions([{ id: 'a', name: 'A' }], { modelId: 'a' }, null)).toHaveLength(1);
  });
  it.each([['text', 'text'], [new Error('m'), 'm'], [{}, 'Failed to load models from provider.']])(
    'error %j reads %j', (e, text) => expect(catalogErrorText(e)).toBe(text));
});

describe('saved model input', () => {
  const form = { providerId: 'p1', modelId: 'm1', modality: 'text', referenceImage: true, referenceAudio: true, acceptsFileAttachments: true };
  it('sends flags by modality and the catalogue name as display name', () => {
    expect(savedModelInput(form, [{ id: 'm1', name: ' Model One ' }], null)).toEqual({ input: {
      providerId: 'p1', modelId: 'm1', displayName: 'Model One', modality: 'text',
      referenceImage: false, referenceAudio: false, acceptsFileAttachments: true,
    } });
    expect(savedModelInput({ ...form, modality: 'video' }, [], 'e1').input).toMatchObject({
      id: 'e1', displayName: 'm1', referenceImage: true, referenceAudio: false,
    });
  });
  it.each([
    [{ providerId: ' ' }, 'Select a provider.'], [{ modelId: null }, 'Select a model from the catalog list.'], [{ modelId: '' }, 'Select a model from the catalog list.'],
  ])('%j is refused with %s', (change, refusal) => expect(savedModelInput({ ...form, ...change }, [], null)).toEqual({ refusal }));
  it('copies exactly the ten record fields', () => {
    expect(Object.keys(copySavedModel({ id: 1, extra: 2 }))).toHaveLength(10);
    expect(copySavedModel({ id: 1, extra: 2 }).extra).toBeUndefined();
  });
});
