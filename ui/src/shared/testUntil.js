// For page tests: waits, in small real steps inside act (so React's updates land), until `condition()` holds.
// The limit only ends a wait that would never end: a busy machine may take many seconds to load a lazy module.
import { act } from 'react';

export async function until(condition, what = 'the condition', timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}
