import { describe, expect, it } from 'vitest';
import {
  buildJobs, completedJob, failedJob, finishRun, planRun, requestFor, runButtonLabel,
} from './runPlan.js';

const base = {
  selectedModels: ['p1::gpt', 'pf::flux'],
  variants: [{ id: 'v1', label: 'v1', text: 'Hi {{name}}' }],
  placeholderValues: { name: 'Ann' },
  modelParameters: '{"temperature":0.2,"evaluators":[{"type":"contains","text":"ann"}]}',
};

describe('planRun refusals', () => {
  it.each([
    [{ selectedModels: [] }, { severity: 'warn', summary: 'Models', detail: 'Select at least one model.' }],
    [{ variants: [{ id: 'v1', text: '  \n' }] }, { severity: 'warn', summary: 'Prompt', detail: 'Enter a prompt.' }],
    [{ modelParameters: '[1]' }, { severity: 'error', summary: 'Model parameters', detail: 'Must be a JSON object' }],
    [{ modelParameters: '3' }, { severity: 'error', summary: 'Model parameters', detail: 'Must be a JSON object' }],
  ])('%j is refused with %j', (change, refusal) => {
    expect(planRun({ ...base, ...change }).refusal).toEqual(refusal);
  });
  it('an empty parameters text counts as an empty object', () => {
    expect(planRun({ ...base, modelParameters: '' }).parameters).toEqual({});
  });
  it.each([
    [1, '1 variant had no prompt text — running the populated ones only.'],
    [2, '2 variants had no prompt text — running the populated ones only.'],
  ])('skips %i blank variant(s) with a warning', (n, detail) => {
    const variants = [...base.variants, ...Array.from({ length: n }, (_, i) => ({ id: `b${i}`, text: ' ' }))];
    const plan = planRun({ ...base, variants });
    expect(plan.warnings).toEqual([{ severity: 'warn', summary: 'Empty variants skipped', detail }]);
    expect(plan.variants.map((v) => v.id)).toEqual(['v1']);
  });
});

describe('jobs and requests', () => {
  const plan = planRun({ ...base, variants: [...base.variants, { id: 'v2', label: 'v2', text: 'Bye {who}' }] });
  const jobs = buildJobs(plan.variants, base.selectedModels);
  const providers = [{ id: 'p1', provider_kind: 'openai' }, { id: 'pf', provider_kind: 'fal' }];

  it('makes one running job per variant and model, variants outermost', () => {
    expect(jobs.map((j) => `${j.variantId}/${j.key}/${j.status}`)).toEqual([
      'v1/p1::gpt/running', 'v1/pf::flux/running', 'v2/p1::gpt/running', 'v2/pf::flux/running',
    ]);
    expect(jobs[1]).toMatchObject({ providerId: 'pf', modelId: 'flux' });
  });
  it('fills placeholders and leaves evaluators out of every request', () => {
    const falParameters = { ...plan.parameters, input: { image: 'data:image/png;base64,AA' } };
    const ctx = { messages: plan.messages, parameters: plan.parameters, falParameters, providers };
    expect(requestFor(jobs[0], ctx)).toEqual({
      providerId: 'p1', modelId: 'gpt', messages: [{ role: 'user', content: 'Hi Ann' }], parameters: { temperature: 0.2 },
    });
    expect(requestFor(jobs[3], ctx)).toEqual({
      providerId: 'pf', modelId: 'flux', messages: [{ role: 'user', content: 'Bye ' }],
      parameters: { temperature: 0.2, input: { image: 'data:image/png;base64,AA' } },
    });
  });
  it('sends the plain parameters to fal.ai when no file was merged', () => {
    const ctx = { messages: plan.messages, parameters: plan.parameters, falParameters: null, providers };
    expect(requestFor(jobs[1], ctx).parameters).toEqual({ temperature: 0.2 });
  });
});

describe('reply outcomes', () => {
  const job = { key: 'pf::flux', providerId: 'pf', modelId: 'flux', status: 'running', variantId: 'v1' };
  it('completes with text, latency, media and evaluation', () => {
    const raw = JSON.stringify({ images: [{ url: 'https://cdn/x.png' }] });
    const done = completedJob(job, { text: 'Ann', latency_ms: 812, fal_raw_json: raw }, 'fal', [{ type: 'contains', text: 'ann' }]);
    expect(done).toEqual({
      ...job, status: 'completed', outputText: 'Ann', latencyMs: 812,
      outputAssets: [{ type: 'image', url: 'https://cdn/x.png' }],
      eval: { passed: true, results: [{ name: 'Evaluator 1', passed: true, message: 'Contains match' }] },
    });
  });
  it('leaves eval and outputAssets absent when there are none', () => {
    const done = completedJob(job, { text: 'x', latency_ms: 5 }, 'openai', []);
    expect('eval' in done || 'outputAssets' in done).toBe(false);
  });
  it('fails with the error text itself', () => {
    expect(failedJob(job, 'chat failed (500 Internal Server Error): boom')).toMatchObject({
      status: 'failed', error: 'chat failed (500 Internal Server Error): boom',
    });
    expect(failedJob(job, new Error('bad')).error).toBe('bad');
  });
});

describe('finishRun', () => {
  it.each([
    [{ jobs: 3, failures: 0, variantsRun: 1, models: 3 }, true, 'success', 'Done', '3 run(s) completed.'],
    [{ jobs: 1, failures: 0, variantsRun: 1, models: 1 }, false, 'success', 'Done', '1 run(s) completed.'],
    [{ jobs: 4, failures: 0, variantsRun: 2, models: 2 }, false, 'success', 'Done', '4 runs completed (2 variants × 2 models).'],
    [{ jobs: 4, failures: 1, variantsRun: 2, models: 2 }, false, 'warn', 'Finished', '3 ok, 1 failed.'],
    [{ jobs: 3, failures: 1, variantsRun: 1, models: 3 }, false, 'warn', 'Finished', '2 ok, 1 failed.'],
  ])('%j', (run, openCompare, severity, summary, detail) => {
    expect(finishRun(run)).toEqual({ openCompare, toast: { severity, summary, detail } });
  });
});

describe('runButtonLabel', () => {
  it.each([
    [true, 3, 2, 'Running…'], [false, 3, 2, 'Run · 3×2 = 6'], [false, 1, 2, 'Run'], [false, 2, 0, 'Run'],
  ])('executing %s, %i variants, %i models: %s', (e, v, m, label) => expect(runButtonLabel(e, v, m)).toBe(label));
});
