// State a journey sets up through the commands rather than the page: a provider and its saved models. The
// studio reads them when it mounts, so a journey reloads the page (or starts the app) after this.

import { waitFor } from './webdriver.mjs';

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

// The studio as most journeys start: signed out, the provider `{ name, kind, apiKey }` with the one saved
// model `model` ({ id, displayName }), the page loaded again so it lists it, and that model selected. Gives
// the model's key.
export async function studioWithOneModel(app, ui, provider, model) {
  const exec = (script) => app.session.execute(script);
  await ui.waitForText('Not signed in');
  await app.invoke('account_tokens_clear');
  const { keys: [key] } = await addProviderAndModels(app, provider, [model]);
  await exec('window.__qyBeforeReload = true; location.reload(); return true;');
  await waitFor(() => exec('return !window.__qyBeforeReload && document.readyState === "complete";'),
    { what: 'the reloaded page', timeoutMs: 120000 });
  await app.waitForBridge();
  await ui.waitForText('Not signed in');
  await ui.click(`[data-model-key="${key}"] label`);
  await ui.waitForText('1 model(s) selected');
  return key;
}
