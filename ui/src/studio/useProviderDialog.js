import { useCallback, useState } from 'react';
import { invoke } from '../bridge/index.js';
import { editProviderForm, newProviderForm, providerUpsertInput, withProviderKind } from '../providers/providerLogic.js';

export default function useProviderDialog({ kinds, loadProviders, toast }) {
  const [visible, setVisible] = useState(false);
  const [form, setForm] = useState(() => newProviderForm([]));

  const open = useCallback((provider) => {
    setForm(provider ? editProviderForm(provider) : newProviderForm(kinds));
    setVisible(true);
  }, [kinds]);

  const hide = useCallback(() => setVisible(false), []);
  const change = useCallback((patch) => setForm((f) => ({ ...f, ...patch })), []);
  const changeKind = useCallback((kind) => setForm((f) => withProviderKind(f, kinds, kind)), [kinds]);

  const save = useCallback(async () => {
    const checked = providerUpsertInput(form);
    if (checked.refusal) {
      toast.show('warn', 'Provider', checked.refusal);
      return;
    }
    try {
      await invoke('providers_upsert', { input: checked.input });
    } catch (error) {
      toast.show('error', 'Provider', error);
      return;
    }
    // The key has been handed over; keep no copy of it in the page.
    setForm((f) => ({ ...f, api_key: '' }));
    setVisible(false);
    await loadProviders();
    toast.show('success', 'Provider', 'Saved.');
  }, [form, loadProviders, toast]);

  return { visible, form, open, hide, change, changeKind, save };
}
