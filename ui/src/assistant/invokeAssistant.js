// The assistant client: one call of quill_assistant_invoke with the account's access token, turned into an
// outcome ("success", "error" or "unauthenticated"), and the readers of each dialog's result.
import { invoke } from '../bridge/index.js';
import { refreshSession } from '../account/account.js';
import { getAccessToken } from '../account/tokens.js';

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value) => typeof value === 'string';
const nonEmpty = (value) => typeof value === 'string' && value !== '';

function callFailure(error) {
  if (isText(error)) return { kind: 'error', message: error };
  if (error && isText(error.message)) return { kind: 'error', message: error.message };
  return { kind: 'error', message: 'Network error' };
}

async function call(accessToken, operation, body) {
  try {
    return { answer: await invoke('quill_assistant_invoke', { accessToken, operation, body }) };
  } catch (error) {
    return { failure: callFailure(error) };
  }
}

export function readAssistantAnswer(operation, answer) {
  const status = isObject(answer) && typeof answer.status === 'number' ? answer.status : 0;
  const reply = isObject(answer) && isObject(answer.body) ? answer.body : {};
  if (status === 401) return { kind: 'unauthenticated' };
  if (status < 200 || status >= 300) {
    const outcome = {
      kind: 'error',
      status,
      message: isText(reply.message) ? reply.message : `Quill Assistant call failed (HTTP ${status})`,
    };
    if (isText(reply.code)) outcome.code = reply.code;
    return outcome;
  }
  const outcome = {
    kind: 'success',
    operation: reply.operation !== undefined && reply.operation !== null ? String(reply.operation) : operation,
    result: isObject(reply.result) ? reply.result : {},
  };
  if (typeof reply.creditsBurned === 'number' && Number.isFinite(reply.creditsBurned)) {
    outcome.creditsBurned = reply.creditsBurned;
  }
  return outcome;
}

export async function invokeAssistant(operation, body) {
  const token = await getAccessToken();
  if (!token) return { kind: 'unauthenticated' };
  let first = await call(token, operation, body);
  if (first.failure) return first.failure;
  if (first.answer?.status === 401) {
    const refreshed = await refreshSession();
    const renewed = refreshed.ok ? await getAccessToken() : null;
    if (renewed) {
      first = await call(renewed, operation, body);
      if (first.failure) return first.failure;
    }
  }
  return readAssistantAnswer(operation, first.answer);
}

// Compose and Variations: one variant per element, dropping those without a name or a prompt.
function readVariantList(list, nameKey) {
  return list
    .filter(isObject)
    .map((element) => {
      const variant = {
        name: isText(element[nameKey]) ? element[nameKey] : '',
        prompt: isText(element.prompt) ? element.prompt : '',
      };
      if (isText(element.rationale)) variant.rationale = element.rationale;
      return variant;
    })
    .filter((v) => v.name !== '' && v.prompt !== '');
}

// Compose's variants, named by `modelCode` (kept under `name` here). The first rule that applies decides.
export function readComposeVariants(result, firstModelKey) {
  if (!isObject(result)) return [];
  if (Array.isArray(result.perModelPrompts)) return readVariantList(result.perModelPrompts, 'modelCode');
  if (Array.isArray(result.variants)) return readVariantList(result.variants, 'modelCode');
  if (isObject(result.perModel)) {
    const entries = Object.entries(result.perModel).map(([key, value]) => ({
      modelCode: key,
      ...(isObject(value) ? { prompt: value.prompt, rationale: value.rationale } : {}),
    }));
    return readVariantList(entries, 'modelCode');
  }
  if (nonEmpty(result.prompt)) return [{ name: firstModelKey || 'default', prompt: result.prompt }];
  return [];
}

export function readOptimizeSuggestion(result) {
  if (!isObject(result)) return null;
  for (const key of ['suggestedPrompt', 'optimizedPrompt', 'unifiedPrompt', 'refinedPrompt']) {
    if (nonEmpty(result[key])) {
      return { prompt: result[key], rationale: isText(result.rationale) ? result.rationale : null };
    }
  }
  return null;
}

export function readCoachSuggestions(result) {
  if (!isObject(result) || !Array.isArray(result.suggestions)) return [];
  return result.suggestions.map((element) => {
    const e = isObject(element) ? element : {};
    const textOf = (key) => (isText(e[key]) ? e[key] : null);
    return {
      title: textOf('title'),
      rationale: textOf('rationale'),
      diff: textOf('diff'),
      rewrittenPrompt: textOf('suggestedEdit') ?? textOf('rewrittenPrompt') ?? textOf('prompt'),
    };
  });
}

export function readTranslation(result, toProvider) {
  if (!isObject(result)) return null;
  if (isObject(result.perModelVariants) && nonEmpty(result.perModelVariants[toProvider])) {
    return result.perModelVariants[toProvider];
  }
  if (nonEmpty(result.translatedPrompt)) return result.translatedPrompt;
  if (Array.isArray(result.variants) && result.variants.length > 0) {
    const match = result.variants.find((v) => isObject(v) && v.toProvider === toProvider);
    const chosen = match ?? result.variants[0];
    if (isObject(chosen) && nonEmpty(chosen.prompt)) return chosen.prompt;
  }
  return null;
}

export function readVariations(result) {
  if (!isObject(result)) return [];
  if (Array.isArray(result.variants)) return readVariantList(result.variants, 'name');
  if (Array.isArray(result.perModelPrompts)) return readVariantList(result.perModelPrompts, 'modelCode');
  return [];
}

export function creditsLine(figure) {
  return typeof figure === 'number' ? `Used ${figure.toFixed(4)} credits.` : null;
}
