import { useCallback, useEffect, useRef } from 'react';
import { carriesBytes, convertFileSrc, errorText, invoke, onCloseRequested } from '../bridge/index.js';
import { restoreAttachments } from '../models/files.js';
import { messageOf } from '../scenarios/messageOf.js';
import { restoreRunOutputs } from '../scenarios/outputStore.js';
import { saveScenario as saveScenarioSteps } from '../scenarios/saveScenario.js';
import { buildRecentSession, recentSessionPatch, scenarioLoadPlan } from '../scenarios/studioState.js';
import { readLocalFile } from './attachments.js';
import { selectSavedModelMap } from './useSelection.js';
import { useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';

export const AUTOSAVE_MS = 1200;

// What the autosave watches: a change of any of these (by identity) restarts its timer.
const SESSION_FIELDS = ['editor', 'placeholderValues', 'modelParameters', 'selectedModels', 'modelSearch'];
const sessionInputs = (s) => SESSION_FIELDS.map((key) => s[key]);

/*
 * Scenarios and the recent session: the list, save (with its output files), load, delete, reset, and the
 * autosave of the working session. `run` is the run's hook (its job store and the compare flag); `labelOf` gives a
 * model key's label.
 */
export default function useScenarios(run, labelOf) {
  const store = useStudioStore();
  const toast = useToast();
  const { jobsStore, setCompareOpen } = run;
  const saving = useRef(false);
  // Bumped by every load and reset: background restores of an older load change nothing.
  const loadToken = useRef(0);

  const loadScenarios = useCallback(async () => {
    try {
      const list = await invoke('scenarios_list');
      store.actions.scenariosLoaded(Array.isArray(list) ? list : []);
    } catch (error) {
      toast.show('error', 'Scenarios', errorText(error));
    }
  }, [store, toast]);

  // The save's steps are saveScenario's; here they get the store, the run's jobs and the bridge.
  const saveScenario = useCallback(() => saveScenarioSteps({
    state: () => store.getState(),
    jobs: () => jobsStore.get(),
    labelOf,
    invoke,
    carriesBytes,
    now: () => new Date(),
    newId: () => crypto.randomUUID(),
    show: (severity, summary, detail) => toast.show(severity, summary, detail),
    saved: (record) => store.actions.scenarioSaved(record),
    reload: loadScenarios,
    busy: saving,
  }), [jobsStore, labelOf, loadScenarios, store, toast]);

  // The header's "Save Scenario": straight into the loaded scenario, else the dialog with a name filled in.
  const onSaveScenarioButton = useCallback(() => {
    const state = store.getState();
    if (state.editor.prompt.trim() === '') return;
    if (state.loadedScenarioId) {
      saveScenario();
      return;
    }
    store.actions.saveDialogOpened();
  }, [saveScenario, store]);

  const loadScenario = useCallback((record) => {
    const token = ++loadToken.current;
    const plan = scenarioLoadPlan(record, selectSavedModelMap(store.getState()));
    store.actions.scenarioLoaded({ plan, id: record.scenario_id });
    const emptied = [];
    jobsStore.actions.jobsRestored(emptied);
    const current = () => loadToken.current === token;

    if (plan.snapshot) {
      restoreRunOutputs(plan.snapshot, { invoke, fileUrl: convertFileSrc }).then(
        ({ jobs, missing }) => {
          // A run started since then owns the list.
          if (!current() || jobsStore.get() !== emptied) return;
          jobsStore.actions.jobsRestored(jobs);
          store.actions.resultActivated(jobs.length > 0 ? jobs[0].key : '');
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
        store.actions.slotFilesRestored(held);
        if (unreadable > 0) {
          toast.show('warn', 'Attachments',
            `${unreadable} file path(s) missing or unreadable. Re-pick files if needed.`);
        }
      },
      (error) => {
        if (!current()) return;
        store.actions.slotFilesRestored({});
        toast.show('warn', 'Attachments', messageOf(error) || 'Could not load saved attachment paths.');
      },
    );
    toast.show('success', 'Scenario', `Loaded “${plan.form.name}”.`);
  }, [jobsStore, store, toast]);

  const deleteScenario = useCallback(async (id) => {
    try {
      await invoke('scenarios_delete', { scenarioId: id });
    } catch (error) {
      toast.show('error', 'Scenario', errorText(error));
      return;
    }
    store.actions.scenarioDeleted(id);
    await loadScenarios();
    toast.show('info', 'Scenario', 'Deleted.');
  }, [loadScenarios, store, toast]);

  const resetStudio = useCallback(() => {
    loadToken.current += 1;
    store.actions.studioCleared();
    jobsStore.actions.runCleared();
    setCompareOpen(false);
    toast.show('info', 'Studio', 'Cleared.');
  }, [jobsStore, setCompareOpen, store, toast]);

  // ---- the recent session ----
  useEffect(() => {
    let live = true;
    let restored = null;
    invoke('recent_session_load').then(
      (payload) => {
        if (!live) return;
        restored = recentSessionPatch(payload, store.getState().editor) || null;
      },
      () => {},
    ).finally(() => {
      if (live) store.actions.sessionRestored(restored);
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
    const stop = store.subscribe(changed, ['sessionRestored', ...SESSION_FIELDS]);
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
