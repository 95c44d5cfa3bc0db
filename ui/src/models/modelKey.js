// A model key names one provider model inside the page: "<providerId>::<modelId>".
// Provider ids are UUIDs, so the first "::" always ends the provider part.

const SEP = '::';

export function joinModelKey(providerId, modelId) {
  return `${providerId}${SEP}${modelId}`;
}

export function parseModelKey(key) {
  const text = String(key);
  const at = text.indexOf(SEP);
  if (at < 0) throw new Error(`Invalid model key: ${text}`);
  return { providerId: text.slice(0, at), modelId: text.slice(at + SEP.length) };
}

export function modelKeyLabel(key, providers) {
  const text = String(key);
  const at = text.indexOf(SEP);
  if (at < 0) return text;
  const providerId = text.slice(0, at);
  const modelId = text.slice(at + SEP.length);
  const provider = (providers || []).find((p) => p && p.id === providerId);
  const name = provider && typeof provider.name === 'string' ? provider.name.trim() : '';
  return `${name || providerId}${SEP}${modelId}`;
}

export const modalityOptions = [
  { label: 'Text / chat', value: 'text' },
  { label: 'Image', value: 'image' },
  { label: 'Video', value: 'video' },
  { label: 'Sound / music', value: 'audio_music' },
];

export function modalityLabel(modality) {
  const option = modalityOptions.find((o) => o.value === modality);
  return option ? option.label : modality;
}
