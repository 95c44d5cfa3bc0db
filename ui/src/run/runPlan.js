// The pure part of a run: its refusals, its jobs, the request of each job and the outcome of each reply.
import { parseModelKey } from '../models/modelKey.js';
import { fillPlaceholders } from '../prompt/placeholders.js';
import { isBlank } from '../prompt/variants.js';
import { parametersForRequest, parseParametersStrict } from '../prompt/parameters.js';
import { evaluateOutput, rulesInForce } from '../evaluation/evaluate.js';
import { extractMediaAssets } from './media.js';

const toast = (severity, summary, detail) => ({ severity, summary, detail });

// Steps before any file is read: {refusal} or {warnings, variants, messages, parameters, rules}.
export function planRun({ selectedModels, variants, placeholderValues, modelParameters }) {
  if (selectedModels.length === 0) return { refusal: toast('warn', 'Models', 'Select at least one model.') };
  const kept = variants.filter((v) => !isBlank(v.text));
  if (kept.length === 0) return { refusal: toast('warn', 'Prompt', 'Enter a prompt.') };
  const warnings = [];
  const dropped = variants.length - kept.length;
  if (dropped > 0) {
    warnings.push(toast('warn', 'Empty variants skipped',
      `${dropped} variant${dropped === 1 ? '' : 's'} had no prompt text — running the populated ones only.`));
  }
  const parsed = parseParametersStrict(modelParameters);
  if (parsed.error) return { refusal: toast('error', 'Model parameters', parsed.error), warnings };
  const messages = new Map(kept.map((v) => [v.id, [
    { role: 'user', content: fillPlaceholders(v.text, placeholderValues) },
  ]]));
  return { warnings, variants: kept, messages, parameters: parsed.value, rules: rulesInForce(parsed.value) };
}

export function buildJobs(variants, selectedModels) {
  const jobs = [];
  for (const variant of variants) {
    for (const key of selectedModels) {
      const { providerId, modelId } = parseModelKey(key);
      jobs.push({ key, providerId, modelId, status: 'running', variantId: variant.id });
    }
  }
  return jobs;
}

export function providerKindOf(providers, providerId) {
  const provider = (providers || []).find((p) => p.id === providerId);
  return provider ? provider.provider_kind || '' : '';
}

// The ChatInvokeInput of one job; fal.ai models get the merged media parameters when files were merged.
export function requestFor(job, { messages, parameters, falParameters, providers }) {
  const useFal = falParameters && providerKindOf(providers, job.providerId) === 'fal';
  return {
    providerId: job.providerId,
    modelId: job.modelId,
    messages: messages.get(job.variantId),
    parameters: parametersForRequest(useFal ? falParameters : parameters),
  };
}

export function completedJob(job, reply, kind, rules) {
  const text = reply && typeof reply.text === 'string' ? reply.text : '';
  const raw = reply && typeof reply.fal_raw_json === 'string' ? reply.fal_raw_json : undefined;
  const next = { ...job, status: 'completed', outputText: text };
  delete next.error;
  const assets = extractMediaAssets(kind, text, raw);
  if (assets.length > 0) next.outputAssets = assets;
  const evaluation = evaluateOutput(text, rules);
  if (evaluation) next.eval = evaluation;
  const latency = reply ? Number(reply.latency_ms) : NaN;
  if (Number.isFinite(latency)) next.latencyMs = Math.round(latency);
  return next;
}

export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

export function failedJob(job, error) {
  return { ...job, status: 'failed', error: errorText(error) };
}

export function finishRun({ jobs, failures, variantsRun, models }) {
  const n = jobs;
  const openCompare = variantsRun === 1 && failures === 0 && n > 1;
  let message;
  if (failures === 0) {
    message = toast('success', 'Done', variantsRun > 1
      ? `${n} runs completed (${variantsRun} variants × ${models} models).`
      : `${n} run(s) completed.`);
  } else {
    message = toast('warn', 'Finished', `${n - failures} ok, ${failures} failed.`);
  }
  return { openCompare, toast: message };
}

export function runButtonLabel(executing, variantCount, modelCount) {
  if (executing) return 'Running…';
  if (variantCount > 1 && modelCount >= 1) {
    return `Run · ${variantCount}×${modelCount} = ${variantCount * modelCount}`;
  }
  return 'Run';
}

export function countRunnableVariants(variants) {
  return variants.filter((v) => !isBlank(v.text)).length;
}

export function jobFor(jobs, variantId, key) {
  return jobs.find((j) => j.variantId === variantId && j.key === key);
}
