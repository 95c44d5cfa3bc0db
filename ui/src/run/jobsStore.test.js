import { describe, expect, it, vi } from 'vitest';
import { createJobsStore } from './jobsStore.js';

const job = (variantId, key, status = 'running', outputText = '') => ({ variantId, key, status, outputText });
const done = (variantId, key, text = 'ok') => job(variantId, key, 'done', text);
const two = () => [job('v1', 'a'), job('v2', 'a')];

// Each case starts from a store holding the jobs of run 1 (`two()`), runs `act(store, runId)` and reads the list.
describe('job list actions', () => {
  it.each([
    ['an answer fills its running job', (s, id) => s.actions.answersLanded([{ id, job: done('v1', 'a') }]),
      [done('v1', 'a'), job('v2', 'a')]],
    ['a batch fills every job it answers', (s, id) => s.actions.answersLanded([
      { id, job: done('v1', 'a') }, { id, job: done('v2', 'a', 'two') }]),
    [done('v1', 'a'), done('v2', 'a', 'two')]],
    ['the later of two answers of one job wins', (s, id) => s.actions.answersLanded([
      { id, job: done('v1', 'a', 'first') }, { id, job: done('v1', 'a', 'second') }]),
    [done('v1', 'a', 'second'), job('v2', 'a')]],
    ['an answer of an older run is dropped', (s, id) => s.actions.answersLanded([{ id: id - 1, job: done('v1', 'a') }]),
      two()],
    ['an answer to a finished job is dropped', (s, id) => {
      s.actions.answersLanded([{ id, job: done('v1', 'a', 'first') }]);
      s.actions.answersLanded([{ id, job: done('v1', 'a', 'again') }]);
    }, [done('v1', 'a', 'first'), job('v2', 'a')]],
    ['an answer after a restore is dropped', (s, id) => {
      s.actions.jobsRestored([job('v1', 'a')]);
      s.actions.answersLanded([{ id, job: done('v1', 'a') }]);
    }, [job('v1', 'a')]],
    ['an answer after a clear is dropped', (s, id) => {
      s.actions.runCleared();
      s.actions.answersLanded([{ id, job: done('v1', 'a') }]);
    }, []],
    ['a removed variant takes its jobs along', (s) => s.actions.variantRemoved('v1'), [job('v2', 'a')]],
    ['a new run replaces the list', (s) => s.actions.runStarted([job('v3', 'b')]), [job('v3', 'b')]],
  ])('%s', (_name, act, expected) => {
    const store = createJobsStore();
    const id = store.actions.runStarted(two());
    act(store, id);
    expect(store.get()).toEqual(expected);
  });

  it('each run and each replacement of the list gets a new run id', () => {
    const store = createJobsStore();
    const first = store.actions.runStarted(two());
    store.actions.jobsRestored([]);
    store.actions.runCleared();
    expect(store.actions.runStarted(two())).toBe(first + 3);
  });

  it('an answer that fills nothing keeps the list and tells no one', () => {
    const store = createJobsStore();
    const id = store.actions.runStarted(two());
    const before = store.get();
    const listener = vi.fn();
    store.subscribe(listener);
    store.actions.answersLanded([{ id: id - 1, job: done('v1', 'a') }, { id, job: done('v9', 'a') }]);
    expect(store.get()).toBe(before);
    expect(listener).not.toHaveBeenCalled();
  });

  it('a new run tells its readers at the next frame, a restore at once', async () => {
    const store = createJobsStore();
    const listener = vi.fn();
    store.subscribe(listener);
    store.actions.runStarted(two());
    expect(listener).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(listener).toHaveBeenCalledTimes(1), { timeout: 60000 });
    store.actions.jobsRestored([]);
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
