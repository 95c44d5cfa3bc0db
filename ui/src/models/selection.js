// Saved-model selection: the one-group rule, capabilities, upload slots and the fal.ai hints.
import { joinModelKey, modalityLabel } from './modelKey.js';

export const GROUP_WARNING = 'Only models with the same modality and reference settings can be selected together.';

export function selectionGroup(saved) {
  switch (saved && saved.modality) {
    case 'text':
      return 'user:text';
    case 'image':
      return saved.referenceImage ? 'user:image:ref' : 'user:image:noref';
    case 'video':
      return saved.referenceImage ? 'user:video:ref' : 'user:video:noref';
    case 'audio_music':
      return saved.referenceAudio ? 'user:audio_music:ref' : 'user:audio_music:noref';
    default:
      return 'unknown';
  }
}

const NO_CAPS = Object.freeze({
  supportsImageInput: false,
  supportsMultipleImages: false,
  supportsStartImage: false,
  supportsMusicReference: false,
  supportsFileUpload: false,
});

export function modelCapabilities(saved) {
  const refImage = !!(saved && saved.referenceImage);
  const refAudio = !!(saved && saved.referenceAudio);
  const files = !!(saved && saved.acceptsFileAttachments);
  switch (saved && saved.modality) {
    case 'text':
      return { ...NO_CAPS, supportsFileUpload: files };
    case 'image':
      return {
        ...NO_CAPS,
        supportsImageInput: refImage,
        supportsMultipleImages: refImage && files,
        supportsFileUpload: files && !refImage,
      };
    case 'video':
      return { ...NO_CAPS, supportsImageInput: refImage, supportsStartImage: refImage, supportsFileUpload: files };
    case 'audio_music':
      return { ...NO_CAPS, supportsMusicReference: refAudio, supportsFileUpload: files && !refAudio };
    default:
      return { ...NO_CAPS };
  }
}

export function mergeCapabilities(list) {
  const merged = { ...NO_CAPS };
  for (const caps of list || []) {
    for (const flag of Object.keys(merged)) if (caps && caps[flag]) merged[flag] = true;
  }
  return merged;
}

export function uploadSlotsFor(flags) {
  const slots = [];
  if (flags.supportsMultipleImages) {
    slots.push({ fieldName: 'images', label: 'Reference images', accept: 'image/*', multiple: true,
      helperText: 'One or more reference images.' });
  }
  if (flags.supportsImageInput && !flags.supportsMultipleImages) {
    slots.push({ fieldName: 'image', label: 'Reference image', accept: 'image/*', multiple: false,
      helperText: 'Input image for image-to-image or similar.' });
  }
  if (flags.supportsStartImage) {
    slots.push({ fieldName: 'startImage', label: 'Start image', accept: 'image/*', multiple: false,
      helperText: 'First frame / start image.' });
  }
  if (flags.supportsMusicReference) {
    slots.push({ fieldName: 'referenceAudio', label: 'Reference audio', accept: 'audio/*', multiple: false,
      helperText: 'Reference clip for music / audio style.' });
  }
  if (flags.supportsFileUpload) {
    slots.push({ fieldName: 'file', label: 'File', accept: '*/*', multiple: false,
      helperText: 'Supporting file for this endpoint.' });
  }
  return slots;
}

export function buildSavedModelMap(savedModels) {
  const map = new Map();
  for (const saved of savedModels || []) map.set(joinModelKey(saved.providerId, saved.modelId), saved);
  return map;
}

// Ticks or unticks one key. `refused` is set when the key belongs to another group than the first ticked one.
export function toggleSelection(selected, key, savedModelMap) {
  if (selected.includes(key)) return { selected: selected.filter((k) => k !== key), refused: false };
  if (selected.length > 0) {
    const first = savedModelMap.get(selected[0]);
    if (first && selectionGroup(first) !== selectionGroup(savedModelMap.get(key))) {
      return { selected, refused: true };
    }
  }
  return { selected: [...selected, key], refused: false };
}

export function savedModelRows(savedModels, providers, search) {
  const names = new Map((providers || []).map((p) => [p.id, p.name]));
  const rows = (savedModels || []).map((saved) => ({
    savedId: saved.id,
    key: joinModelKey(saved.providerId, saved.modelId),
    label: saved.displayName,
    providerName: names.has(saved.providerId) ? names.get(saved.providerId) : saved.providerId,
    saved,
  }));
  const needle = String(search || '').trim().toLowerCase();
  if (!needle) return rows;
  return rows.filter((row) =>
    [row.label, row.key, row.providerName, modalityLabel(row.saved.modality)].some((field) =>
      String(field ?? '').toLowerCase().includes(needle)));
}

export function visibleModelRows(rows, selected, savedModelMap) {
  const first = selected.length > 0 ? savedModelMap.get(selected[0]) : undefined;
  if (!first) return rows;
  const group = selectionGroup(first);
  return rows.filter((row) => selectionGroup(row.saved) === group);
}

export function selectedSavedModels(selected, savedModelMap) {
  return selected.map((key) => savedModelMap.get(key)).filter(Boolean);
}

export function falHints(selected, savedModelMap, providers) {
  const kinds = new Map((providers || []).map((p) => [p.id, p.provider_kind]));
  const hints = {
    hasFal: false, outputText: false, outputImage: false, outputVideo: false, outputAudio: false,
    acceptsFiles: false, acceptsImages: false, categories: [],
  };
  for (const saved of selectedSavedModels(selected, savedModelMap)) {
    if (kinds.get(saved.providerId) === 'fal') hints.hasFal = true;
    if (saved.modality === 'text') hints.outputText = true;
    if (saved.modality === 'image') hints.outputImage = true;
    if (saved.modality === 'video') hints.outputVideo = true;
    if (saved.modality === 'audio_music') hints.outputAudio = true;
    if (saved.acceptsFileAttachments) hints.acceptsFiles = true;
    if (saved.referenceImage && (saved.modality === 'image' || saved.modality === 'video')) hints.acceptsImages = true;
    const label = modalityLabel(saved.modality);
    if (!hints.categories.includes(label)) hints.categories.push(label);
  }
  return hints;
}

// The selection with one key swapped for another in place (a saved entry that changed its key).
export function replaceKey(selected, oldKey, newKey) {
  return selected.map((k) => (k === oldKey ? newKey : k));
}
