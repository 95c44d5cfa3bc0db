import { useCallback, useRef, useState } from 'react';
import { invoke } from '../bridge/index.js';
import { useToast } from '../shared/toast.jsx';
import { createStore } from '../shared/valueStore.js';
import { editProviderForm, newProviderForm, providerUpsertInput, withProviderKind } from '../providers/providerLogic.js';

// The form lives in a value store that the dialog reads (`formStore`): a key typed into it re-renders the
// dialog, not the studio screen that holds this hook.
export default function useProviderDialog({ kinds, loadProviders }) {
  const toast = useToast();
  const [visible, setVisible] = useState(false);
  const [formStore] = useState(() => createStore(newProviderForm([])));
  const setForm = formStore.set;
  const [saving, setSaving] = useState(false);
  // Set synchronously on the first press, so a second press in the same moment sends nothing; held until the
  // save and its reload have ended. `shown` refuses a press that reaches a dialog already closing.
  const inFlight = useRef(false);
  const shown = useRef(false);

  const open = useCallback((provider) => {
    setForm(provider ? editProviderForm(provider) : newProviderForm(kinds));
    shown.current = true;
    setVisible(true);
  }, [kinds, setForm]);

  const hide = useCallback(() => {
    shown.current = false;
    setVisible(false);
  }, []);
  const change = useCallback((patch) => setForm((f) => ({ ...f, ...patch })), [setForm]);
  const changeKind = useCallback((kind) => setForm((f) => withProviderKind(f, kinds, kind)), [kinds, setForm]);

  const save = useCallback(async () => {
    if (inFlight.current || !shown.current) return;
    const checked = providerUpsertInput(formStore.get());
    if (checked.refusal) {
      toast.show('warn', 'Provider', checked.refusal);
      return;
    }
    inFlight.current = true;
    setSaving(true);
    try {
      try {
        await invoke('providers_upsert', { input: checked.input });
      } catch (error) {
        toast.show('error', 'Provider', error);
        return;
      }
      // The key has been handed over; keep no copy of it in the page.
      setForm((f) => ({ ...f, api_key: '' }));
      hide();
      await loadProviders();
      toast.show('success', 'Provider', 'Saved.');
    } finally {
      inFlight.current = false;
      setSaving(false);
    }
  }, [formStore, setForm, hide, loadProviders, toast]);

  return { visible, formStore, saving, open, hide, change, changeKind, save };
}
