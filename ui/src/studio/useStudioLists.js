import { useCallback, useEffect } from 'react';
import { invoke } from '../bridge/index.js';
import { FALLBACK_KINDS, copySavedModel } from '../providers/providerLogic.js';
import { useStudio, useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';

export const providersLoadingOf = ({ providerLoad: l }) => l.running > 0 || l.shown < l.generation;

// The three lists of the studio: providers, provider kinds and saved models, with the providers loading flag.
export default function useStudioLists() {
  const store = useStudioStore();
  const toast = useToast();
  const providers = useStudio((s) => s.providers);
  const kinds = useStudio((s) => s.kinds);
  const savedModels = useStudio((s) => s.savedModels);
  // Every providers load has a generation. The loading flag stays up until the loads have ended *and* the
  // loading screen of the latest generation has been committed, so a reply that comes back before React
  // renders still gives the studio a fresh mount (and the editor its first tab).
  const providersLoading = useStudio(providersLoadingOf);
  const providersLoadGeneration = useStudio((s) => s.providerLoad.generation);

  const loadProviders = useCallback(async () => {
    store.actions.providersLoadStarted();
    try {
      const list = await invoke('providers_list');
      store.actions.providersLoaded(Array.isArray(list) ? list : []);
    } catch (error) {
      toast.show('error', 'Providers', error);
    } finally {
      store.actions.providersLoadEnded();
    }
  }, [store, toast]);

  // Called by the loading screen once it is in the page for `generation`.
  const loadingShown = useCallback((generation) => {
    store.actions.loadingScreenShown(generation);
  }, [store]);

  const loadSavedModels = useCallback(async () => {
    try {
      const list = await invoke('saved_models_list');
      store.actions.savedModelsLoaded(Array.isArray(list) ? list.map(copySavedModel) : []);
    } catch (error) {
      toast.show('error', 'Saved models', error);
    }
  }, [store, toast]);

  useEffect(() => {
    loadProviders();
    loadSavedModels();
    invoke('provider_kinds_list')
      .then((list) => store.actions.providerKindsLoaded(Array.isArray(list) ? list : FALLBACK_KINDS))
      .catch(() => store.actions.providerKindsLoaded(FALLBACK_KINDS));
  }, [loadProviders, loadSavedModels, store]);

  return {
    providers, kinds, savedModels, providersLoading, providersLoadGeneration, loadingShown,
    loadProviders, loadSavedModels,
  };
}
