import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge/index.js';
import { FALLBACK_KINDS, copySavedModel } from '../providers/providerLogic.js';

// The three lists of the studio: providers, provider kinds and saved models, with the providers loading flag.
export default function useStudioLists(toast) {
  const [providers, setProviders] = useState([]);
  const [kinds, setKinds] = useState([]);
  const [savedModels, setSavedModels] = useState([]);
  // Every providers load has a generation. The loading flag stays up until the loads have ended *and* the
  // loading screen of the latest generation has been committed, so a reply that comes back before React
  // renders still gives the studio a fresh mount (and the editor its first tab).
  const [providerLoad, setProviderLoad] = useState({ generation: 0, running: 0, shown: -1 });

  const loadProviders = useCallback(async () => {
    setProviderLoad((l) => ({ ...l, generation: l.generation + 1, running: l.running + 1 }));
    try {
      const list = await invoke('providers_list');
      setProviders(Array.isArray(list) ? list : []);
    } catch (error) {
      toast.show('error', 'Providers', error);
    } finally {
      setProviderLoad((l) => ({ ...l, running: l.running - 1 }));
    }
  }, [toast]);

  // Called by the loading screen once it is in the page for `generation`.
  const loadingShown = useCallback((generation) => {
    setProviderLoad((l) => (generation > l.shown ? { ...l, shown: generation } : l));
  }, []);
  const providersLoading = providerLoad.running > 0 || providerLoad.shown < providerLoad.generation;

  const loadSavedModels = useCallback(async () => {
    try {
      const list = await invoke('saved_models_list');
      setSavedModels(Array.isArray(list) ? list.map(copySavedModel) : []);
    } catch (error) {
      toast.show('error', 'Saved models', error);
    }
  }, [toast]);

  useEffect(() => {
    loadProviders();
    loadSavedModels();
    invoke('provider_kinds_list')
      .then((list) => setKinds(Array.isArray(list) ? list : FALLBACK_KINDS))
      .catch(() => setKinds(FALLBACK_KINDS));
  }, [loadProviders, loadSavedModels]);

  return {
    providers, kinds, savedModels, providersLoading, providersLoadGeneration: providerLoad.generation, loadingShown,
    loadProviders, loadSavedModels,
  };
}
