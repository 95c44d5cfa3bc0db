import { describe, expect, test } from 'vitest';
import { createStudioStore, initialStudioState, studioReducer } from './studioStore.jsx';

describe('studioReducer', () => {
  test.each([
    ['names typed into the editor get empty values; known names keep theirs',
      (s) => ({ ...s, placeholderValues: Object.assign(Object.create(null), { who: 'Ann' }) }),
      { type: 'promptEdited', payload: 'Hi {{who}} and {{__proto__}}' },
      (s) => expect(Object.entries(s.placeholderValues)).toEqual([['who', 'Ann'], ['__proto__', '']])],
    ['a new parameters text sets Seed and Reasoning effort from it',
      (s) => s,
      { type: 'parametersTextEdited', payload: '{"seed":7,"reasoning_effort":"high"}' },
      (s) => expect([s.seedText, s.effortChoice]).toEqual(['7', 'high'])],
    ['a parameters text that does not parse clears both controls',
      (s) => ({ ...s, seedText: '3', effortChoice: 'low' }),
      { type: 'parametersTextEdited', payload: '{oops' },
      (s) => expect([s.seedText, s.effortChoice]).toEqual(['', ''])],
    ['the save form is named after the prompt, cut before an emoji that straddles the 80th unit',
      (s) => ({ ...s, editor: { ...s.editor, prompt: `  ${'x'.repeat(79)}\u{1F600} tail` } }),
      { type: 'saveDialogOpened' },
      (s) => expect([s.saveForm.name, s.saveDialogOpen]).toEqual(['x'.repeat(79), true])],
  ])('%s', (_, prepare, action, check) => {
    check(studioReducer(prepare(initialStudioState()), action));
  });

  test('setting a field to the value it has changes nothing and tells no one', () => {
    const store = createStudioStore();
    let calls = 0;
    store.subscribe(() => { calls += 1; });
    const before = store.getState();
    store.actions.parametersTextEdited('{}');
    store.actions.modelsSelected(before.selectedModels);
    expect(store.getState()).toBe(before);
    expect(calls).toBe(0);
    store.actions.modelSearchTyped('gpt');
    expect(calls).toBe(1);
  });
});
