import { useCallback, useEffect, useRef } from 'react';
import { convertFileSrc, errorText, invoke, onCloseRequested } from '../bridge/index.js';
import { restoreAttachments } from '../models/files.js';
import { placeholderValueMap } from '../prompt/placeholders.js';
import { restoreRunOutputs, saveRunOutputs } from '../scenarios/outputStore.js';
import {
  buildRecentSession, buildStudioState, parseParametersForSave, parseTags, recentSessionPatch, scenarioLoadPlan,
  scenarioSaveName,
} from '../scenarios/studioState.js';
import { readLocalFile } from './attachments.js';
import { selectSavedModelMap } from './useSelection.js';
import { useStudioStore } from './studioStore.jsx';
import { useToast } from '../shared/toast.jsx';

export const AUTOSAVE_MS = 1200;
const EMPTY_FORM = { name: '', description: '', tags: '' };
const messageOf = (error) => {
  const text = error === undefined || error === null ? '' : errorText(error);
  return text === '' || text === 'undefined' ? '' : text;
};

// What the autosave watches: a change of any of these (by identity) restarts its timer.
const sessionInputs = (s) => [s.editor, s.placeholderValues, s.modelParameters, s.selectedModels, s.modelSearch];

/*
 * Scenarios and the recent session: the list, save (with its output files), load, delete, reset, and the
 * autosave of the working session. `run` is the run's hook (its job store and replaceJobs); `labelOf` gives a
 * model key's label.
 */
export default function useScenarios(run, labelOf) {
  const store = useStudioStore();
  const toast = useToast();
  const { jobsStore, replaceJobs, setCompareOpen } = run;
  const saving = useRef(false);
  // Bumped by every load and reset: background restores of an older load change nothing.
  const loadToken = useRef(0);

  const loadScenarios = useCallback(async () => {
    try {
      const list = await invoke('scenarios_list');
      store.set('scenarios', Array.isArray(list) ? list : []);
    } catch (error) {
      toast.show('error', 'Scenarios', errorText(error));
    }
  }, [store, toast]);

  const saveScenario = useCallback(async () => {
    const state = store.getState();
    if (state.editor.prompt.trim() === '') {
      toast.show('warn', 'Scenario', 'Enter a prompt before saving.');
      return;
    }
    if (saving.current) return;
    saving.current = true;
    try {
      const updating = !!state.loadedScenarioId;
      const name = scenarioSaveName(state.saveForm.name, state.editor.prompt, updating);
      let parameters;
      try {
        parameters = parseParametersForSave(state.modelParameters);
      } catch {
        toast.show('error', 'Scenario', 'Invalid model JSON.');
        return;
      }
      // Made before any file is written: it names the scenario's output folder.
      const scenarioId = updating ? state.loadedScenarioId : crypto.randomUUID();
      let snapshot = null;
      try {
        const saved = await saveRunOutputs(scenarioId, jobsStore.get(), labelOf, { invoke, now: () => new Date() });
        snapshot = saved.snapshot;
        if (saved.failed > 0) {
          toast.show('warn', 'Output files',
            `${saved.failed} output(s) could not be saved to disk and were left out of the scenario.`);
        }
      } catch (error) {
        const message = messageOf(error);
        toast.show('warn', 'Output files', message
          ? `Could not save all outputs to disk: ${message}` : 'Could not save some outputs to disk.');
      }
      const latest = store.getState();
      const form = latest.saveForm;
      const description = form.description.trim();
      const input = {
        name,
        description: description === '' ? null : description,
        tags: parseTags(form.tags),
        studioState: buildStudioState(latest, parameters, snapshot),
        scenarioId,
      };
      let record;
      try {
        record = await invoke('scenarios_save', { input });
      } catch (error) {
        toast.show('error', 'Scenario', errorText(error));
        return;
      }
      store.set('loadedScenarioId', record.scenario_id);
      store.set('saveForm', (f) => ({ ...f, name: record.name }));
      store.set('saveDialogOpen', false);
      await loadScenarios();
      toast.show('success', 'Scenario', updating ? 'Scenario updated.' : 'Scenario saved.');
    } finally {
      saving.current = false;
    }
  }, [jobsStore, labelOf, loadScenarios, store, toast]);

  // The header's "Save Scenario": straight into the loaded scenario, else the dialog with a name filled in.
  const onSaveScenarioButton = useCallback(() => {
    const state = store.getState();
    if (state.editor.prompt.trim() === '') return;
    if (state.loadedScenarioId) {
      saveScenario();
      return;
    }
    store.set('saveForm', (f) => ({ ...f, name: f.name.trim() || state.editor.prompt.trim().slice(0, 80) }));
    store.set('saveDialogOpen', true);
  }, [saveScenario, store]);

  const loadScenario = useCallback((record) => {
    const token = ++loadToken.current;
    const plan = scenarioLoadPlan(record, selectSavedModelMap(store.getState()));
    store.set('selectedModels', plan.selectedModels);
    store.set('editor', plan.editor);
    store.set('placeholderValues', placeholderValueMap(plan.placeholderValues));
    store.set('modelParameters', plan.modelParameters);
    store.set('modelSearch', plan.modelSearch);
    store.set('attachmentPaths', plan.attachmentPaths);
    store.set('attachmentFiles', {});
    const emptied = [];
    replaceJobs(emptied);
    store.set('activeResultKey', '');
    store.set('loadedScenarioId', record.scenario_id);
    store.set('saveForm', plan.form);
    const current = () => loadToken.current === token;

    if (plan.snapshot) {
      restoreRunOutputs(plan.snapshot, { invoke, fileUrl: convertFileSrc }).then(
        ({ jobs, missing }) => {
          // A run started since then owns the list.
          if (!current() || jobsStore.get() !== emptied) return;
          replaceJobs(jobs);
          store.set('activeResultKey', jobs.length > 0 ? jobs[0].key : '');
          if (missing > 0) {
            toast.show('warn', 'Saved results',
              `${missing} saved output file(s) could not be found and were left out.`);
          }
        },
        (error) => {
          if (!current()) return;
          toast.show('warn', 'Saved results', messageOf(error) || 'Could not restore saved output files.');
        },
      );
    }
    restoreAttachments(plan.attachmentPaths, readLocalFile).then(
      (files) => {
        if (!current()) return;
        const unreadable = Object.values(files).filter((f) => f === null).length;
        const held = {};
        for (const [field, file] of Object.entries(files)) if (file !== null) held[field] = file;
        store.set('attachmentFiles', held);
        if (unreadable > 0) {
          toast.show('warn', 'Attachments',
            `${unreadable} file path(s) missing or unreadable. Re-pick files if needed.`);
        }
      },
      (error) => {
        if (!current()) return;
        store.set('attachmentFiles', {});
        toast.show('warn', 'Attachments', messageOf(error) || 'Could not load saved attachment paths.');
      },
    );
    toast.show('success', 'Scenario', `Loaded “${plan.form.name}”.`);
  }, [jobsStore, replaceJobs, store, toast]);

  const deleteScenario = useCallback(async (id) => {
    try {
      await invoke('scenarios_delete', { scenarioId: id });
    } catch (error) {
      toast.show('error', 'Scenario', errorText(error));
      return;
    }
    if (store.getState().loadedScenarioId === id) store.set('loadedScenarioId', null);
    await loadScenarios();
    toast.show('info', 'Scenario', 'Deleted.');
  }, [loadScenarios, store, toast]);

  const resetStudio = useCallback(() => {
    loadToken.current += 1;
    store.set('selectedModels', []);
    store.set('editor', (e) => ({ ...e, prompt: '' }));
    store.set('placeholderValues', placeholderValueMap(null));
    store.set('attachmentFiles', {});
    store.set('attachmentPaths', {});
    replaceJobs([]);
    store.set('activeResultKey', '');
    store.set('modelSearch', '');
    store.set('modelParameters', '{}');
    store.set('loadedScenarioId', null);
    store.set('saveForm', EMPTY_FORM);
    store.set('saveDialogOpen', false);
    store.set('exportOpen', false);
    setCompareOpen(false);
    toast.show('info', 'Studio', 'Cleared.');
  }, [replaceJobs, setCompareOpen, store, toast]);

  // ---- the recent session ----
  useEffect(() => {
    let live = true;
    invoke('recent_session_load').then(
      (payload) => {
        if (!live) return;
        const patch = recentSessionPatch(payload, store.getState().editor);
        if (patch) {
          if (patch.selectedModels) store.set('selectedModels', patch.selectedModels);
          store.set('editor', patch.editor);
          if (patch.placeholderValues) store.set('placeholderValues', placeholderValueMap(patch.placeholderValues));
          if (patch.modelParameters !== undefined) store.set('modelParameters', patch.modelParameters);
          if (patch.modelSearch !== undefined) store.set('modelSearch', patch.modelSearch);
        }
      },
      () => {},
    ).finally(() => {
      if (live) store.set('sessionRestored', true);
    });
    return () => { live = false; };
  }, [store]);

  useEffect(() => {
    let timer = null;
    let last = null;
    const save = () => {
      timer = null;
      invoke('recent_session_save', { payload: buildRecentSession(store.getState()) }).catch(() => {});
    };
    const changed = () => {
      const state = store.getState();
      if (!state.sessionRestored) return;
      const inputs = sessionInputs(state);
      if (last && inputs.every((v, i) => Object.is(v, last[i]))) return;
      last = inputs;
      if (timer !== null) clearTimeout(timer);
      // The first timer starts once the stored session has been applied, so it never overwrites it unread.
      timer = setTimeout(save, AUTOSAVE_MS);
    };
    changed();
    const stop = store.subscribe(changed);
    // A pending save is written when the studio is left (Settings) or the window closes.
    const flush = () => {
      if (timer === null) return;
      clearTimeout(timer);
      save();
    };
    let stopClose = null;
    let closed = false;
    onCloseRequested(flush).then((unlisten) => {
      if (closed) unlisten();
      else stopClose = unlisten;
    }, () => {});
    return () => {
      stop();
      flush();
      closed = true;
      if (stopClose) stopClose();
    };
  }, [store]);

  useEffect(() => {
    loadScenarios();
  }, [loadScenarios]);

  return { loadScenarios, saveScenario, onSaveScenarioButton, loadScenario, deleteScenario, resetStudio };
}
