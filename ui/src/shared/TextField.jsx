// Text fields whose keys stay cheap. A key that re-renders the form or the screen around its field costs the
// page more than the gap between typed keys, and WebKit then delivers a click ahead of keys typed before it:
// those keys land in the next field. So a key re-renders its own field, and nothing that does not show it.
import { InputText } from 'primereact/inputtext';
import { memo, useCallback } from 'react';
import { useStudio } from './actionStore.jsx';

// A text field (`as`, InputText by default) that hands each new text to `onText`. Memoised: a key in a sibling
// leaves it as it is, given stable props.
export const TextField = memo(function TextField({ as: Input = InputText, onText, ...props }) {
  const onChange = useCallback((e) => onText(e.target.value), [onText]);
  return <Input {...props} onChange={onChange} />;
});

// A text field over a slice of the studio state (`select`, stable): its keys wake this field and the other
// readers of that slice, not the component that placed it.
export const StudioTextField = memo(function StudioTextField({ select, ...props }) {
  const value = useStudio(select);
  return <TextField {...props} value={value} />;
});
