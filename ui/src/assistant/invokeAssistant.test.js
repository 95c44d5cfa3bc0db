import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  readCoachSuggestions,
  readComposeVariants,
  readOptimizeSuggestion,
  readTranslation,
  readVariations,
  readAssistantAnswer,
  creditsLine,
} from './invokeAssistant.js';

describe('result readers', () => {
  test.each([
    ['perModelPrompts, dropping empty ones', { perModelPrompts: [{ modelCode: 'm1', prompt: 'P1', rationale: 'R' }, { modelCode: '', prompt: 'x' }, { modelCode: 'm3' }] },
      [{ name: 'm1', prompt: 'P1', rationale: 'R' }]],
    ['an empty perModelPrompts stops there even with a prompt', { perModelPrompts: [], prompt: 'P' }, []],
    ['variants', { variants: [{ modelCode: 'm', prompt: 'V' }] }, [{ name: 'm', prompt: 'V' }]],
    ['perModel in key order', { perModel: { b: { prompt: 'B' }, a: { prompt: 'A', rationale: 7 } } },
      [{ name: 'b', prompt: 'B' }, { name: 'a', prompt: 'A' }]],
    ['a lone prompt takes the first selected key', { prompt: 'Only' }, [{ name: 'p::m', prompt: 'Only' }]],
    ['nothing usable', { prompt: '' }, []],
  ])('Compose: %s', (_name, result, expected) => {
    expect(readComposeVariants(result, 'p::m')).toEqual(expected);
  });

  test('Compose: a lone prompt without a selected model is named "default"', () => {
    expect(readComposeVariants({ prompt: 'x' }, undefined)).toEqual([{ name: 'default', prompt: 'x' }]);
  });

  test.each([
    ['optimizedPrompt before refinedPrompt', { optimizedPrompt: 'O', refinedPrompt: 'R' }, 'O'],
    ['an empty suggestedPrompt falls through', { suggestedPrompt: '', unifiedPrompt: 'U' }, 'U'],
    ['refinedPrompt last', { refinedPrompt: 'R', rationale: 'why' }, 'R'],
    ['none', { suggestedPrompt: 5 }, null],
  ])('Optimize: %s', (_name, result, expected) => {
    expect(readOptimizeSuggestion(result)?.prompt ?? null).toBe(expected);
  });

  test('Coach: suggestedEdit wins, a diff alone has no rewrite, an unknown element is an empty card', () => {
    expect(readCoachSuggestions({ suggestions: [
      { title: 'T', suggestedEdit: 'S', rewrittenPrompt: 'W' },
      { diff: '- a\n+ b' },
      { other: 1 },
      { prompt: 'P', rationale: 'R' },
    ] })).toEqual([
      { title: 'T', rationale: null, diff: null, rewrittenPrompt: 'S' },
      { title: null, rationale: null, diff: '- a\n+ b', rewrittenPrompt: null },
      { title: null, rationale: null, diff: null, rewrittenPrompt: null },
      { title: null, rationale: 'R', diff: null, rewrittenPrompt: 'P' },
    ]);
  });

  test.each([[{ suggestions: {} }], [{ suggestions: [] }], [{}]])('Coach: %j gives no suggestions', (result) => {
    expect(readCoachSuggestions(result)).toEqual([]);
  });

  test.each([
    ['perModelVariants under the target wins over translatedPrompt', { perModelVariants: { openai: 'PM' }, translatedPrompt: 'T' }, 'PM'],
    ['translatedPrompt', { perModelVariants: { google: 'G' }, translatedPrompt: 'T' }, 'T'],
    ['the matching variant', { variants: [{ toProvider: 'google', prompt: 'G' }, { toProvider: 'openai', prompt: 'O' }] }, 'O'],
    ['the first variant when none matches', { variants: [{ toProvider: 'google', prompt: 'G' }, { toProvider: 'xai', prompt: 'X' }] }, 'G'],
    ['nothing', { variants: [] }, null],
  ])('Translate: %s', (_name, result, expected) => {
    expect(readTranslation(result, 'openai')).toBe(expected);
  });

  test.each([
    ['variants', { variants: [{ name: 'sci', prompt: 'P', rationale: 'R' }, { name: '', prompt: 'x' }] }, [{ name: 'sci', prompt: 'P', rationale: 'R' }]],
    ['variants without names decide even with perModelPrompts', { variants: [{ prompt: 'P' }], perModelPrompts: [{ modelCode: 'm', prompt: 'Q' }] }, []],
    ['perModelPrompts named by modelCode', { perModelPrompts: [{ modelCode: 'm', prompt: 'Q' }] }, [{ name: 'm', prompt: 'Q' }]],
    ['nothing', {}, []],
  ])('Variations: %s', (_name, result, expected) => {
    expect(readVariations(result)).toEqual(expected);
  });

  test.each([
    [{ status: 200, body: { result: { a: 1 }, creditsBurned: 0.5, operation: 7 } }, { kind: 'success', operation: '7', result: { a: 1 }, creditsBurned: 0.5 }],
    [{ status: 200, body: { result: [1] } }, { kind: 'success', operation: 'coach', result: {} }],
    [{ status: 204, body: null }, { kind: 'success', operation: 'coach', result: {} }],
    [{ status: 500, body: { message: 'Backend down', code: 'E1' } }, { kind: 'error', status: 500, message: 'Backend down', code: 'E1' }],
    [{ status: 402, body: { message: '' } }, { kind: 'error', status: 402, message: '' }],
    [{ status: 503, body: null }, { kind: 'error', status: 503, message: 'Quill Assistant call failed (HTTP 503)' }],
    [{ status: 401, body: {} }, { kind: 'unauthenticated' }],
  ])('the answer %j is %j', (answer, outcome) => {
    expect(readAssistantAnswer('coach', answer)).toEqual(outcome);
  });

  test.each([[0.5, 'Used 0.5000 credits.'], [undefined, null], [null, null]])('credits line of %s', (figure, text) => {
    expect(creditsLine(figure)).toBe(text);
  });
});

describe('invokeAssistant', () => {
  afterEach(() => {
    delete window.__QUILLORY__;
  });

  async function withShell(routes) {
    const calls = [];
    window.__QUILLORY__ = {
      settings: {},
      invoke(cmd, args) {
        calls.push({ cmd, args });
        const route = routes[cmd];
        if (route === undefined) return Promise.resolve(null);
        try {
          return Promise.resolve(typeof route === 'function' ? route(args) : route);
        } catch (error) {
          return Promise.reject(error);
        }
      },
    };
    vi.resetModules();
    const { invokeAssistant } = await import('./invokeAssistant.js');
    return { invokeAssistant, calls, of: (cmd) => calls.filter((c) => c.cmd === cmd) };
  }

  test('without an access token: unauthenticated and no command', async () => {
    const s = await withShell({ account_tokens_load: null });
    expect(await s.invokeAssistant('coach', {})).toEqual({ kind: 'unauthenticated' });
    expect(s.of('quill_assistant_invoke')).toHaveLength(0);
  });

  test('401, refresh, retry with the new token succeeds', async () => {
    const s = await withShell({
      account_tokens_load: { accessToken: 'old', refreshToken: 'R' },
      refresh_auth_token: { accessToken: 'new' },
      quill_assistant_invoke: ({ accessToken }) =>
        accessToken === 'new' ? { status: 200, body: { result: { prompt: 'P' } } } : { status: 401, body: null },
    });
    const outcome = await s.invokeAssistant('metaprompt', { taskDescription: 't' });
    expect(outcome.kind).toBe('success');
    expect(s.of('quill_assistant_invoke').map((c) => c.args)).toEqual([
      { accessToken: 'old', operation: 'metaprompt', body: { taskDescription: 't' } },
      { accessToken: 'new', operation: 'metaprompt', body: { taskDescription: 't' } },
    ]);
    expect(s.of('refresh_auth_token')).toHaveLength(1);
  });

  test.each([
    ['401 twice', { refresh_auth_token: { accessToken: 'new' } }, 2, { kind: 'unauthenticated' }],
    ['401 and a failed refresh', { refresh_auth_token: () => { throw 'Refresh failed 401 Unauthorized: '; } }, 1, { kind: 'unauthenticated' }],
  ])('%s: unauthenticated', async (_name, routes, invokes, outcome) => {
    const s = await withShell({
      account_tokens_load: { accessToken: 'old', refreshToken: 'R' },
      quill_assistant_invoke: { status: 401, body: null },
      ...routes,
    });
    expect(await s.invokeAssistant('vary', {})).toEqual(outcome);
    expect(s.of('quill_assistant_invoke')).toHaveLength(invokes);
  });

  test.each([
    ['a text failure', 'Network error: connection refused', 'Network error: connection refused'],
    ['a failure with a message', new Error('boom'), 'boom'],
  ])('%s gives an error outcome', async (_name, failure, message) => {
    const s = await withShell({
      account_tokens_load: { accessToken: 'A', refreshToken: 'R' },
      quill_assistant_invoke: () => { throw failure; },
    });
    expect(await s.invokeAssistant('coach', {})).toEqual({ kind: 'error', message });
  });
});
