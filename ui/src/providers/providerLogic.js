// Providers, kinds and saved models: labels, filters and the inputs the dialogs send.

export const FALLBACK_KINDS = [
  { id: 'openai', label: 'OpenAI' },
  { id: 'openrouter', label: 'OpenRouter' },
  { id: 'anthropic', label: 'Anthropic' },
  { id: 'google', label: 'Google (Gemini)' },
  { id: 'fal', label: 'fal.ai' },
];

export const EMPTY_CATALOG_ERROR =
  'Provider responded with an empty model list. Verify the API key in Settings and that the account has access to any models.';

export function providerKindLabel(kinds, kind) {
  const hit = (kinds || []).find((k) => k.id === kind);
  return hit ? hit.label : kind;
}

export function filterProviders(providers, kinds, filter) {
  const needle = String(filter ?? '').trim().toLowerCase();
  if (!needle) return providers;
  return providers.filter((p) =>
    String(p.name ?? '').toLowerCase().includes(needle)
    || String(providerKindLabel(kinds, p.provider_kind) ?? '').toLowerCase().includes(needle));
}

const SAVED_MODEL_FIELDS = ['id', 'providerId', 'modelId', 'displayName', 'modality', 'referenceImage',
  'referenceAudio', 'acceptsFileAttachments', 'createdAt', 'updatedAt'];

export function copySavedModel(record) {
  const copy = {};
  for (const field of SAVED_MODEL_FIELDS) copy[field] = record ? record[field] : undefined;
  return copy;
}

export function newProviderForm(kinds) {
  const first = kinds && kinds[0];
  return {
    id: null,
    name: first ? first.label : 'OpenAI',
    provider_kind: first ? first.id : 'openai',
    api_key: '',
    clear_api_key: false,
  };
}

export function editProviderForm(provider) {
  return {
    id: provider.id,
    name: provider.name,
    provider_kind: provider.provider_kind || 'openai',
    api_key: '',
    clear_api_key: false,
  };
}

export function withProviderKind(form, kinds, kind) {
  return form.id === null
    ? { ...form, provider_kind: kind, name: providerKindLabel(kinds, kind) }
    : { ...form, provider_kind: kind };
}

// {refusal} or {input} for providers_upsert.
export function providerUpsertInput(form) {
  const name = String(form.name ?? '').trim();
  if (name === '') return { refusal: 'Name is required.' };
  if (!form.provider_kind) return { refusal: 'Select a provider.' };
  const key = String(form.api_key ?? '').trim();
  return {
    input: {
      id: form.id ?? null,
      name,
      providerKind: form.provider_kind,
      apiKey: key === '' ? null : key,
      clearApiKey: !!form.clear_api_key,
    },
  };
}

export function catalogEntryLabel(entry) {
  const id = String(entry.id ?? '').trim();
  const name = String(entry.name || entry.id || '').trim();
  return id === '' || name === id ? name : `${name} (${id})`;
}

export function modelOptions(entries, form, edited) {
  const options = entries.map((e) => ({ label: catalogEntryLabel(e), value: e.id }));
  const modelId = form.modelId;
  if (modelId && !options.some((o) => o.value === modelId)) {
    const name = edited && edited.modelId === modelId ? edited.displayName : modelId;
    options.unshift({ label: catalogEntryLabel({ id: modelId, name }), value: modelId });
  }
  return options;
}

// {refusal} or {input} for saved_models_add (no id) or saved_models_update (with the edited id).
export function savedModelInput(form, entries, editedId) {
  if (String(form.providerId ?? '').trim() === '') return { refusal: 'Select a provider.' };
  if (!form.modelId) return { refusal: 'Select a model from the catalog list.' };
  const entry = entries.find((e) => e.id === form.modelId);
  const displayName = String(entry && entry.name ? entry.name : form.modelId).trim();
  const imageLike = form.modality === 'image' || form.modality === 'video';
  const input = {
    providerId: form.providerId,
    modelId: form.modelId,
    displayName,
    modality: form.modality,
    referenceImage: imageLike ? !!form.referenceImage : false,
    referenceAudio: form.modality === 'audio_music' ? !!form.referenceAudio : false,
    acceptsFileAttachments: !!form.acceptsFileAttachments,
  };
  return { input: editedId ? { id: editedId, ...input } : input };
}

export function catalogErrorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return 'Failed to load models from provider.';
}
