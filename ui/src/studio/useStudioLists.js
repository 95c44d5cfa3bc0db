import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/index.js';
import { FALLBACK_KINDS, copySavedModel } from '../providers/providerLogic.js';

// The three lists of the studio: providers, provider kinds and saved models, with the providers loading flag.
export default function useStudioLists(toast) {
  const [providers, setProviders] = useState([]);
  const [kinds, setKinds] = useState([]);
  const [savedModels, setSavedModels] = useState([]);
  const [providersLoading, setProvidersLoading] = useState(true);
  const providerLoads = useRef(0);

  const loadProviders = useCallback(async () => {
    providerLoads.current += 1;
    setProvidersLoading(true);
    try {
      const list = await invoke('providers_list');
      setProviders(Array.isArray(list) ? list : []);
    } catch (error) {
      toast.show('error', 'Providers', error);
    } finally {
      providerLoads.current -= 1;
      if (providerLoads.current === 0) setProvidersLoading(false);
    }
  }, [toast]);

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

  return { providers, kinds, savedModels, providersLoading, loadProviders, loadSavedModels };
}
