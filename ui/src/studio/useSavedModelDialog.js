import { useCallback, useMemo, useRef, useState } from 'react';
import { invoke } from '../bridge/index.js';
import { useToast } from '../shared/toast.jsx';
import { joinModelKey } from '../models/modelKey.js';
import { EMPTY_CATALOG_ERROR, catalogErrorText, modelOptions, savedModelInput } from '../providers/providerLogic.js';

const emptyForm = (providerId = '') => ({
  providerId, modelId: null, modality: 'text', referenceImage: false, referenceAudio: false, acceptsFileAttachments: false,
});
const idleCatalog = { entries: [], loading: false, error: null };

const never = () => false;

// SavedModelDialog over the provider's live model list, and the removal of a saved entry. While `isExecuting()`
// (a run in flight) an entry can be neither edited nor removed; adding stays possible.
export default function useSavedModelDialog({
  providers, savedModels, loadSavedModels, onKeyChanged, onKeyRemoved, isExecuting = never,
}) {
  const toast = useToast();
  const [visible, setVisible] = useState(false);
  const [form, setForm] = useState(emptyForm);
  const [editedId, setEditedId] = useState(null);
  const [oldKey, setOldKey] = useState(null);
  const [catalog, setCatalog] = useState(idleCatalog);
  const [saving, setSaving] = useState(false);
  // Ids of entries whose removal is under way (state for the buttons, the ref for a press in the same moment).
  const [removing, setRemoving] = useState(() => new Set());
  // Set synchronously on the first press and held until the request and its reload have ended, so a second
  // press sends nothing. `shown` refuses a press that reaches a dialog already closing.
  const saveInFlight = useRef(false);
  const removals = useRef(new Set());
  const shown = useRef(false);

  const edited = useMemo(() => savedModels.find((s) => s.id === editedId) || null, [savedModels, editedId]);

  // The catalogue is asked for by the events that need it (the dialog shown, its provider changed), so the call
  // runs while the dialog is being drawn rather than after it. Each request has a number; a reply that arrives
  // after the dialog was hidden or the provider changed again is not the latest and is dropped.
  const catalogRequest = useRef(0);
  const catalogProvider = useRef('');
  const loadCatalog = useCallback((providerId) => {
    const request = ++catalogRequest.current;
    catalogProvider.current = providerId;
    if (!providerId) {
      setCatalog(idleCatalog);
      return;
    }
    setCatalog((c) => ({ ...c, loading: true, error: null }));
    invoke('provider_list_models', { providerId }).then(
      (list) => {
        if (request !== catalogRequest.current) return;
        const entries = Array.isArray(list) ? list : [];
        setCatalog({ entries, loading: false, error: entries.length === 0 ? EMPTY_CATALOG_ERROR : null });
      },
      (error) => {
        if (request !== catalogRequest.current) return;
        setCatalog({ entries: [], loading: false, error: catalogErrorText(error) });
      },
    );
  }, []);

  const open = useCallback((saved) => {
    if (saved && isExecuting()) return;
    let providerId;
    if (saved) {
      providerId = saved.providerId;
      setEditedId(saved.id);
      setOldKey(joinModelKey(saved.providerId, saved.modelId));
      setForm({
        providerId: saved.providerId, modelId: saved.modelId, modality: saved.modality,
        referenceImage: !!saved.referenceImage, referenceAudio: !!saved.referenceAudio,
        acceptsFileAttachments: !!saved.acceptsFileAttachments,
      });
    } else {
      providerId = providers[0] ? providers[0].id : '';
      setEditedId(null);
      setOldKey(null);
      setForm(emptyForm(providerId));
    }
    setCatalog(idleCatalog);
    loadCatalog(providerId);
    shown.current = true;
    setVisible(true);
  }, [providers, loadCatalog, isExecuting]);

  const hide = useCallback(() => {
    shown.current = false;
    catalogRequest.current += 1;
    setCatalog(idleCatalog);
    setVisible(false);
    setEditedId(null);
    setOldKey(null);
  }, []);

  const change = useCallback((patch) => setForm((f) => ({ ...f, ...patch })), []);
  const changeProvider = useCallback((providerId) => {
    const next = providerId ?? '';
    setForm((f) => ({ ...f, providerId: next, modelId: null }));
    if (shown.current && next !== catalogProvider.current) loadCatalog(next);
  }, [loadCatalog]);

  // Rebuilt only when the catalogue or the chosen model changes, not on every edit of the form.
  const options = useMemo(
    () => modelOptions(catalog.entries, { modelId: form.modelId }, edited),
    [catalog.entries, form.modelId, edited],
  );

  const save = useCallback(async () => {
    if (saveInFlight.current || !shown.current) return;
    const checked = savedModelInput(form, catalog.entries, editedId);
    if (checked.refusal) {
      toast.show('warn', 'Add model', checked.refusal);
      return;
    }
    const editing = !!editedId;
    saveInFlight.current = true;
    setSaving(true);
    try {
      try {
        await invoke(editing ? 'saved_models_update' : 'saved_models_add', { input: checked.input });
      } catch (error) {
        toast.show('error', editing ? 'Edit model' : 'Add model', error);
        return;
      }
      if (editing) {
        const newKey = joinModelKey(checked.input.providerId, checked.input.modelId);
        if (oldKey && oldKey !== newKey) onKeyChanged(oldKey, newKey);
      }
      hide();
      await loadSavedModels();
      toast.show('success', 'Models', editing ? 'Model updated.' : 'Model saved to your list.');
    } finally {
      saveInFlight.current = false;
      setSaving(false);
    }
  }, [form, catalog.entries, editedId, oldKey, onKeyChanged, hide, loadSavedModels, toast]);

  const remove = useCallback(async (id, key) => {
    if (removals.current.has(id) || isExecuting()) return;
    removals.current.add(id);
    setRemoving(new Set(removals.current));
    try {
      try {
        await invoke('saved_models_remove', { id });
      } catch (error) {
        toast.show('error', 'Models', error);
        return;
      }
      onKeyRemoved(key);
      await loadSavedModels();
      toast.show('info', 'Models', 'Model removed from list.');
    } finally {
      removals.current.delete(id);
      setRemoving(new Set(removals.current));
    }
  }, [onKeyRemoved, loadSavedModels, toast, isExecuting]);

  return {
    visible, editing: !!editedId, form, catalog, options, saving, removing,
    open, hide, change, changeProvider, save, remove,
  };
}
