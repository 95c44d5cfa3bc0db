import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, invoke } from '../bridge/index.js';
import { buildFalParameters, collectUploadEntries } from '../models/files.js';
import { createStore } from '../run/store.js';
import { buildJobs, completedJob, failedJob, finishRun, planRun, providerKindOf, requestFor } from '../run/runPlan.js';

const jobSlot = (job) => `${job.variantId ?? ''}\u0000${job.key}`;
const FLUSH_FALLBACK_MS = 50;
const nextFrame = (fn) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : null);
const cancelFrame = (handle) => {
  if (handle !== null && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(handle);
};

// The run: its guard, its job list and how replies land in it.
// `getStudio()` gives the studio's current state when Run is pressed. The job list and the in-flight flag
// are stores (`jobsStore`, `executingStore`): readers subscribe with useStore, so an answer re-renders the
// response panel and not the whole studio. Scenario loads and resets replace the list with `replaceJobs`.
export default function useRun({ getStudio, activeResultKey, setActiveResultKey, toast }) {
  const stores = useRef(null);
  if (!stores.current) stores.current = { jobs: createStore([]), executing: createStore(false) };
  const store = stores.current.jobs;
  const executingStore = stores.current.executing;
  const setExecuting = executingStore.set;
  const [expandedCell, setExpandedCell] = useState(null);
  const [compareOpen, setCompareOpen] = useState(false);
  // Held from the press of Run until the last reply has settled, so a second press does nothing.
  const guard = useRef(false);
  // Bumped by every run and every outside replacement of the list; a reply of an older id changes nothing.
  const runId = useRef(0);
  const pending = useRef([]);
  const flushHandles = useRef(null);

  // Replies are applied at most once per frame, so a burst of answers costs one render, not one each.
  const flush = useCallback(() => {
    if (flushHandles.current) {
      cancelFrame(flushHandles.current.frame);
      clearTimeout(flushHandles.current.timer);
      flushHandles.current = null;
    }
    const batch = pending.current;
    if (batch.length === 0) return;
    pending.current = [];
    store.set((previous) => {
      const updates = new Map();
      for (const item of batch) if (item.runId === runId.current) updates.set(jobSlot(item.job), item.job);
      if (updates.size === 0) return previous;
      let changed = false;
      const next = previous.map((job) => {
        const update = updates.get(jobSlot(job));
        if (!update || job.status !== 'running') return job;
        changed = true;
        return update;
      });
      return changed ? next : previous;
    });
  }, [store]);

  const queue = useCallback((id, job) => {
    pending.current.push({ runId: id, job });
    if (!flushHandles.current) {
      flushHandles.current = { frame: nextFrame(flush), timer: setTimeout(flush, FLUSH_FALLBACK_MS) };
    }
  }, [flush]);

  useEffect(() => () => {
    if (flushHandles.current) {
      cancelFrame(flushHandles.current.frame);
      clearTimeout(flushHandles.current.timer);
    }
  }, []);

  const startRun = useCallback(async () => {
    if (guard.current) return;
    guard.current = true;
    // Set once the jobs exist: from then on the list and the in-flight flag must be put right on every path.
    let started = null;
    try {
      const studio = getStudio();
      const plan = planRun(studio);
      for (const warning of plan.warnings || []) toast.show(warning.severity, warning.summary, warning.detail);
      if (plan.refusal) {
        toast.show(plan.refusal.severity, plan.refusal.summary, plan.refusal.detail);
        return;
      }
      let files;
      try {
        files = await studio.ensureSlotFiles(studio.slots, studio.attachmentPaths);
      } catch (failure) {
        const label = failure && failure.slot ? failure.slot.label : '';
        const reason = failure && failure.slot ? failure.error : errorText(failure);
        toast.show('error', 'Attachments', `Could not read ${label}: ${reason}`);
        return;
      }
      const entries = collectUploadEntries(studio.slots, files);
      let falParameters = null;
      if (entries.length > 0) {
        try {
          falParameters = buildFalParameters(plan.parameters, entries);
        } catch (error) {
          toast.show('error', 'Uploads', errorText(error));
          return;
        }
      }

      const list = buildJobs(plan.variants, studio.selectedModels);
      runId.current += 1;
      const id = runId.current;
      pending.current = [];
      started = { id, list };
      // The list is in place before any reply can arrive; it is drawn in the next task, after the requests left.
      setExecuting(true, { defer: true });
      store.set(list, { defer: true });
      setActiveResultKey((active) => active || list[0].key);

      const ctx = { messages: plan.messages, parameters: plan.parameters, falParameters, providers: studio.providers };
      let failures = 0;
      const settle = (job, outcome) => {
        if (outcome.status === 'failed') failures += 1;
        queue(id, outcome);
        return job;
      };
      const calls = list.map((job) => {
        let kind;
        let input;
        try {
          kind = providerKindOf(studio.providers, job.providerId);
          input = requestFor(job, ctx);
        } catch (error) {
          return Promise.resolve(settle(job, failedJob(job, error)));
        }
        return invoke('chat_completion_invoke', { input }).then(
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
      setExecuting(false, { defer: true });
      const done = finishRun({
        jobs: list.length, failures, variantsRun: plan.variants.length, models: studio.selectedModels.length,
      });
      if (done.openCompare) setCompareOpen(true);
      // The toast comes in a task of its own, after the last cells have been drawn.
      setTimeout(() => toast.show(done.toast.severity, done.toast.summary, done.toast.detail), 0);
    } catch (error) {
      // Whatever broke, the run ends here: its jobs still running fail with the reason, and Run works again.
      if (started) {
        // Answers already in are applied first; only the jobs still running take the failure.
        flush();
        for (const job of started.list) queue(started.id, failedJob(job, error));
        flush();
        setExecuting(false, { defer: true });
      }
      toast.show('error', 'Run', errorText(error));
    } finally {
      guard.current = false;
    }
  }, [getStudio, queue, flush, setActiveResultKey, toast]);

  // A scenario load or a reset replaces the list; replies still under way must not touch the new one.
  const replaceJobs = useCallback((list) => {
    runId.current += 1;
    pending.current = [];
    store.set(list);
  }, [store]);

  const removeJobsOfVariant = useCallback((variantId) => {
    store.set((previous) => previous.filter((job) => job.variantId !== variantId));
  }, [store]);

  // The one-variant view always shows a job that exists.
  const activeRef = useRef(activeResultKey);
  activeRef.current = activeResultKey;
  useEffect(() => {
    const check = () => {
      const jobs = store.get();
      const active = activeRef.current;
      if (jobs.length > 0 && (!active || !jobs.some((job) => job.key === active))) setActiveResultKey(jobs[0].key);
    };
    check();
    return store.subscribe(check);
  }, [store, activeResultKey, setActiveResultKey]);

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
    isExecuting: executingStore.get,
    startRun,
    replaceJobs,
    removeJobsOfVariant,
    expandedCell,
    setExpandedCell,
    compareOpen,
    setCompareOpen,
    copyCell,
  };
}
