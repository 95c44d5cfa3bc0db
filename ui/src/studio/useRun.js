import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke } from '../bridge/index.js';
import { buildFalParameters, collectUploadEntries } from '../models/files.js';
import { afterNextFrame, atNextFrame } from '../shared/afterNextFrame.js';
import { createStore } from '../shared/valueStore.js';
import { createJobsStore } from '../run/jobsStore.js';
import { selectCurrentVariants } from '../prompt/selectors.js';
import { selectSlots } from './useSelection.js';
import { useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';
import { buildJobs, completedJob, failedJob, finishRun, planRun, providerKindOf, requestFor } from '../run/runPlan.js';

const FRAME_FALLBACK_MS = 100;

// What a run works on, taken from the studio state when Run is pressed.
export function runInputOf(state, ensureSlotFiles) {
  return {
    selectedModels: state.selectedModels,
    variants: selectCurrentVariants(state),
    placeholderValues: state.placeholderValues,
    modelParameters: state.modelParameters,
    slots: selectSlots(state),
    attachmentPaths: state.attachmentPaths,
    ensureSlotFiles,
    providers: state.providers,
  };
}

// The run: its guard, its job list and how replies land in it.
// `startRun(studio)` takes what the run works on (runInputOf). The job list and the in-flight flag are
// stores (`jobsStore`, `executingStore`): readers subscribe with useStore, so an answer re-renders the
// cells it fills and not the whole studio. The list changes through its named actions (run/jobsStore.js):
// scenario loads and resets call `jobsStore.actions.jobsRestored` / `runCleared`.
export default function useRun() {
  const toast = useToast();
  const studio = useStudioStore();
  const [store] = useState(() => createJobsStore());
  const [executingStore] = useState(() => createStore(false));
  const setExecuting = executingStore.set;
  const [expandedCell, setExpandedCell] = useState(null);
  const [compareOpen, setCompareOpen] = useState(false);
  // Held from the press of Run until the last reply has settled, so a second press does nothing.
  const guard = useRef(false);
  // What refuses the controls that lock during a run: set in the press of Run, while the flag's readers
  // are told only a frame or two later.
  const inFlight = useCallback(() => guard.current, []);

  // Replies that arrive between two frames go into the list together at the next frame callback, so each
  // cell is drawn in the first frame after its reply and a burst of replies costs one render, not one each.
  // Where no frame comes (a hidden window), a timer takes over.
  const pending = useRef([]);
  const scheduled = useRef(null);
  const flush = useCallback(() => {
    if (scheduled.current) {
      scheduled.current();
      scheduled.current = null;
    }
    const batch = pending.current;
    pending.current = [];
    // Answers of an older run (or of a list replaced since) are dropped by the store.
    if (batch.length > 0) store.actions.answersLanded(batch);
  }, [store]);

  const apply = useCallback((id, outcomes) => {
    for (const job of outcomes) pending.current.push({ id, job });
    if (!scheduled.current) scheduled.current = atNextFrame(flush, FRAME_FALLBACK_MS);
  }, [flush]);

  useEffect(() => () => scheduled.current?.(), []);

  const startRun = useCallback(async (input) => {
    if (guard.current) return;
    guard.current = true;
    // Set once the jobs exist: from then on the list and the in-flight flag must be put right on every path.
    let started = null;
    try {
      const plan = planRun(input);
      for (const warning of plan.warnings || []) toast.show(warning.severity, warning.summary, warning.detail);
      if (plan.refusal) {
        toast.show(plan.refusal.severity, plan.refusal.summary, plan.refusal.detail);
        return;
      }
      let files;
      try {
        files = await input.ensureSlotFiles(input.slots, input.attachmentPaths);
      } catch (failure) {
        const label = failure && failure.slot ? failure.slot.label : '';
        const reason = failure && failure.slot ? failure.error : errorText(failure);
        toast.show('error', 'Attachments', `Could not read ${label}: ${reason}`);
        return;
      }
      const entries = collectUploadEntries(input.slots, files);
      let falParameters = null;
      if (entries.length > 0) {
        try {
          falParameters = buildFalParameters(plan.parameters, entries);
        } catch (error) {
          toast.show('error', 'Uploads', errorText(error));
          return;
        }
      }

      const list = buildJobs(plan.variants, input.selectedModels);
      // The list is in place before any reply can arrive; it is drawn at the next frame, after the requests
      // left, and what locks during a run (the button, the lists) in the frame after, not in the same one.
      const id = store.actions.runStarted(list);
      started = { id, list };
      setExecuting(true, { defer: 'afterFrame' });
      studio.actions.runStarted(list[0].key);

      const ctx = { messages: plan.messages, parameters: plan.parameters, falParameters, providers: input.providers };
      let failures = 0;
      const settle = (job, outcome) => {
        if (outcome.status === 'failed') failures += 1;
        apply(id, [outcome]);
        return job;
      };
      const calls = list.map((job) => {
        let kind;
        let request;
        try {
          kind = providerKindOf(input.providers, job.providerId);
          request = requestFor(job, ctx);
        } catch (error) {
          return Promise.resolve(settle(job, failedJob(job, error)));
        }
        return invoke('chat_completion_invoke', { input: request }).then(
          (reply) => {
            let outcome;
            try {
              outcome = completedJob(job, reply, kind, plan.rules);
            } catch (error) {
              outcome = failedJob(job, error);
            }
            return settle(job, outcome);
          },
          (error) => settle(job, failedJob(job, error)),
        );
      });
      await Promise.all(calls);
      started = null;
      flush();
      // The frame that draws the last cells draws them alone: the button, the lists that lock during a run,
      // the compare view and the toast follow in the next one.
      setExecuting(false, { defer: 'afterFrame' });
      const done = finishRun({
        jobs: list.length, failures, variantsRun: plan.variants.length, models: input.selectedModels.length,
      });
      afterNextFrame(() => {
        if (done.openCompare) setCompareOpen(true);
        toast.show(done.toast.severity, done.toast.summary, done.toast.detail);
      });
    } catch (error) {
      // Whatever broke, the run ends here: its jobs still running fail with the reason, and Run works again.
      if (started) {
        // Answers already in are applied first; only the jobs still running take the failure.
        flush();
        apply(started.id, started.list.map((job) => failedJob(job, error)));
        flush();
        setExecuting(false, { defer: true });
      }
      toast.show('error', 'Run', errorText(error));
    } finally {
      guard.current = false;
    }
  }, [apply, flush, setExecuting, store, studio, toast]);

  // The one-variant view always shows a job that exists.
  useEffect(() => {
    const check = () => {
      const jobs = store.get();
      const active = studio.getState().activeResultKey;
      if (jobs.length > 0 && (!active || !jobs.some((job) => job.key === active))) {
        studio.actions.resultActivated(jobs[0].key);
      }
    };
    check();
    const stopJobs = store.subscribe(check);
    const stopStudio = studio.subscribe(check, ['activeResultKey']);
    return () => {
      stopJobs();
      stopStudio();
    };
  }, [store, studio]);

  const copyCell = useCallback((variantId, key) => {
    const job = store.get().find((j) => j.variantId === variantId && j.key === key);
    const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
    if (!job || !job.outputText || !clipboard || typeof clipboard.writeText !== 'function') return;
    clipboard.writeText(job.outputText).then(
      () => toast.show('info', 'Copied', 'Output copied to clipboard.', 1500),
      () => {},
    );
  }, [store, toast]);

  return {
    jobsStore: store,
    getJobs: store.get,
    executingStore,
    isExecuting: inFlight,
    startRun,
    expandedCell,
    setExpandedCell,
    compareOpen,
    setCompareOpen,
    copyCell,
  };
}
