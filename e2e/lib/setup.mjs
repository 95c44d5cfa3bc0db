// State a journey sets up through the commands rather than the page: a provider and its saved models. The
// studio reads them when it mounts, so a journey reloads the page (or starts the app) after this.

// Adds the provider `{ name, kind, apiKey }` and one saved model per `{ id, displayName?, modality? }`
// (text by default, no reference inputs); gives the provider's id and the models' keys, in order.
export async function addProviderAndModels(app, { name, kind, apiKey }, models = []) {
  const provider = await app.invoke('providers_upsert', {
    input: { id: null, name, providerKind: kind, apiKey, clearApiKey: false },
  });
  if (!provider.ok) throw new Error(`providers_upsert: ${JSON.stringify(provider)}`);
  const providerId = provider.value.id;
  const keys = [];
  for (const { id, displayName = id, modality = 'text' } of models) {
    const added = await app.invoke('saved_models_add', {
      input: { providerId, modelId: id, displayName, modality,
        referenceImage: false, referenceAudio: false, acceptsFileAttachments: false },
    });
    if (!added.ok) throw new Error(`saved_models_add: ${JSON.stringify(added)}`);
    keys.push(`${providerId}::${id}`);
  }
  return { providerId, keys };
}
