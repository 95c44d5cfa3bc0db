// Every text field of the studio and its dialogs: a typed key stays cheap. A key that re-renders the form
// around its field, or makes WebKit lay out the studio around it, costs the page more than the gap between
// fast keys, and WebKit then delivers a click ahead of keys typed before it: those keys land in the next field.
// So a key re-renders its own field and nothing that does not show it, and the field lays out alone
// (TextField.module.css).
import { InputText } from 'primereact/inputtext';
import { InputTextarea } from 'primereact/inputtextarea';
import { forwardRef, memo, useCallback, useEffect, useRef } from 'react';
import { useStudio } from './actionStore.jsx';
import styles from './TextField.module.css';

// The class that makes a field lay out alone, for a text field a library widget draws itself (a list's search).
export const fieldClass = styles.field;

const join = (...names) => names.filter(Boolean).join(' ');

const lineCount = (text) => text.split('\n').length;

// The height that shows every line of a text area. Typing (a longer text, no line fewer) can only need more
// room: the area grows when its text overflows, a look that lays out the area alone. Only a shorter text
// collapses it to its rows to measure, which lays out what is around it.
function fitHeight(area, growOnly) {
  if (area.offsetParent === null) return;
  if (growOnly && area.scrollHeight <= area.clientHeight) return;
  if (!growOnly) area.style.height = '';
  const css = getComputedStyle(area);
  const extra = css.boxSizing === 'border-box'
    ? area.offsetHeight - area.clientHeight
    : -((parseFloat(css.paddingTop) || 0) + (parseFloat(css.paddingBottom) || 0));
  area.style.height = `${area.scrollHeight + extra}px`;
}

// A text area; with `autoResize` its height follows its text. (The library's own resize collapses the area and
// measures it again on every key, which lays out the studio around it each time.)
const TextArea = forwardRef(function TextArea({ autoResize = false, rows = 2, className, style, onFocus, ...props }, ref) {
  const area = useRef(null);
  const fitted = useRef(null);
  // The library hands its element to a ref in an effect of its own, which runs before this one's.
  const setArea = useCallback((el) => {
    area.current = el;
    if (typeof ref === 'function') ref(el);
    else if (ref) ref.current = el;
  }, [ref]);
  useEffect(() => {
    const el = area.current;
    if (!autoResize || !el) return;
    const before = fitted.current;
    const text = el.value;
    fitted.current = text;
    fitHeight(el, before !== null && text.length >= before.length && lineCount(text) >= lineCount(before));
  }, [autoResize, props.value]);
  const focused = useCallback((e) => {
    // An area drawn while hidden (another tab) is measured once it is in view.
    if (autoResize) fitHeight(e.target, false);
    onFocus?.(e);
  }, [autoResize, onFocus]);
  return (
    <InputTextarea
      ref={setArea}
      {...props}
      rows={rows}
      className={join(styles.area, autoResize && styles.grows, className)}
      style={{ '--qy-field-rows': rows, ...style }}
      onFocus={focused}
    />
  );
});

// A text field that hands each new text to `onText` (or takes `onChange` as it is). `multiline` gives a text
// area of `rows` lines; `bare` a plain input without the theme's look. Memoised: a key in a sibling leaves it
// as it is, given stable props.
export const TextField = memo(forwardRef(function TextField(
  { multiline = false, bare = false, onText, onChange, className, style, ...props }, ref,
) {
  const changed = useCallback((e) => onText(e.target.value), [onText]);
  const handler = onText ? changed : onChange;
  if (multiline) return <TextArea ref={ref} {...props} className={className} style={style} onChange={handler} />;
  if (bare) return <input ref={ref} {...props} className={join(styles.field, className)} style={style} onChange={handler} />;
  return <InputText ref={ref} {...props} className={join(styles.field, className)} style={style} onChange={handler} />;
}));

// A text field over a slice of the studio state (`select`, stable): its keys wake this field and the other
// readers of that slice, not the component that placed it.
export const StudioTextField = memo(forwardRef(function StudioTextField({ select, ...props }, ref) {
  const value = useStudio(select);
  return <TextField ref={ref} {...props} value={value} />;
}));
