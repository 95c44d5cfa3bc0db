// The studio's drop-down: every drop-down of a dialog is this one. It mends what the library leaves undone:
// Escape in the list's search closes the list and gives the focus back to the drop-down (else it is left on
// the page's body and the next Escape closes the dialog); Enter in the search picks the focused match, else
// the first one (the library takes Enter only for a focused option); and the open list lies where it covers
// no button of its dialog, so a click aimed at Save never picks the option under the pointer.
import { FilterService } from 'primereact/api';
import { Dropdown } from 'primereact/dropdown';
import { ObjectUtils } from 'primereact/utils';
import { forwardRef, useCallback, useImperativeHandle, useMemo, useRef } from 'react';
import { fieldClass } from './TextField.jsx';

// Room kept between the list and a button; and the height a list wants at least before it opens upwards.
const GAP = 4;
const MIN_ROWS = 120;

// The first option the search `text` matches, by the library's own rule. The list shown lags the typing (the
// library filters on a timer after the key, even at no delay), so it is not read from the page.
function firstMatch({ options = [], filterBy, optionLabel, optionDisabled, filterMatchMode = 'contains', filterLocale }, text) {
  const fields = filterBy ? filterBy.split(',') : [optionLabel || 'label'];
  const found = FilterService.filter(options, fields, text.trim().toLocaleLowerCase(filterLocale), filterMatchMode,
    filterLocale) ?? [];
  return found.find((option) => !(optionDisabled ? ObjectUtils.resolveFieldData(option, optionDisabled) : option?.disabled));
}

const valueOf = (option, optionValue) => {
  if (optionValue) return ObjectUtils.resolveFieldData(option, optionValue);
  return option !== null && typeof option === 'object' && 'value' in option ? option.value : option;
};

// Places the open list below its drop-down, or above when there is more room there, no higher than the
// nearest button of the dialog on that side, and cuts its rows to that room (they scroll).
export function fitList(box, panel) {
  const dialog = box?.closest('.p-dialog');
  const rows = panel?.querySelector('.p-dropdown-items-wrapper');
  if (!dialog || !rows) return;
  if (rows.dataset.cap === undefined) rows.dataset.cap = String(parseFloat(rows.style.maxHeight || rows.style.height) || 200);
  const cap = Number(rows.dataset.cap);
  rows.style.maxHeight = `${cap}px`;
  const t = box.getBoundingClientRect();
  const p = panel.getBoundingClientRect();
  // Buttons and links: the drop-downs' own triggers below it may be covered, as any list covers its neighbours.
  const buttons = [...dialog.querySelectorAll('button, a[href]')]
    .filter((b) => !box.contains(b))
    .map((b) => b.getBoundingClientRect())
    .filter((r) => r.width > 0 && r.height > 0 && r.right > p.left && r.left < p.right);
  const floor = Math.min(window.innerHeight, ...buttons.filter((r) => r.top >= t.bottom).map((r) => r.top)) - GAP;
  const ceiling = Math.max(0, ...buttons.filter((r) => r.bottom <= t.top).map((r) => r.bottom)) + GAP;
  const chrome = p.height - rows.getBoundingClientRect().height;
  const wanted = Math.min(cap, rows.scrollHeight);
  const below = floor - t.bottom - chrome;
  const above = t.top - ceiling - chrome;
  const up = below < Math.min(wanted, MIN_ROWS) && above > below;
  rows.style.maxHeight = `${Math.max(0, Math.min(cap, up ? above : below))}px`;
  const top = up ? t.top - panel.getBoundingClientRect().height : t.bottom;
  panel.style.top = `${top + window.scrollY}px`;
}

const StudioDropdown = forwardRef(function StudioDropdown({ pt, onFilter, ...props }, ref) {
  const dropdown = useRef(null);
  const resizes = useRef(null);
  const latest = useRef(props);
  latest.current = props;
  useImperativeHandle(ref, () => dropdown.current, []);

  const fit = useCallback(() => {
    const d = dropdown.current;
    if (d) fitList(d.getElement(), d.getOverlay());
  }, []);

  const passThrough = useMemo(() => ({
    ...pt,
    transition: {
      ...pt?.transition,
      // Placed again whenever its height changes (the search shortens the list).
      onEnter: () => {
        fit();
        const panel = dropdown.current?.getOverlay();
        if (panel && typeof ResizeObserver === 'function') {
          resizes.current = new ResizeObserver(fit);
          resizes.current.observe(panel);
        }
      },
      onExit: () => {
        resizes.current?.disconnect();
        resizes.current = null;
      },
    },
    filterInput: {
      ...pt?.filterInput,
      // The list's search is a text field like the studio's own: its keys lay it out alone.
      className: [fieldClass, pt?.filterInput?.className].filter(Boolean).join(' '),
      onKeyDownCapture: (event) => {
        if (event.key !== 'Enter' || event.nativeEvent?.isComposing) return;
        const panel = dropdown.current?.getOverlay();
        if (!panel || panel.querySelector('li[role="option"][data-p-focused="true"]')) return;
        event.preventDefault();
        event.stopPropagation();
        const current = latest.current;
        const option = firstMatch(current, event.target.value);
        if (option === undefined) return;
        const value = valueOf(option, current.optionValue);
        current.onChange?.({
          originalEvent: event, value, target: { name: current.name, id: current.id, value },
          stopPropagation: () => event.stopPropagation(), preventDefault: () => event.preventDefault(),
        });
        dropdown.current.hide();
        dropdown.current.focus();
      },
      onKeyDown: (event) => {
        if (event.key === 'Escape') dropdown.current?.focus();
      },
    },
  }), [pt, fit]);

  // The list's height changes with the search: it is placed again once the library has aligned it.
  const filtered = useCallback((event) => {
    onFilter?.(event);
    requestAnimationFrame(fit);
  }, [onFilter, fit]);

  // The list follows its search at once (the library waits 300 ms after the last key): a click right after
  // typing picks a row of the list that search gives, not one of the list before it.
  return <Dropdown ref={dropdown} filterDelay={0} pt={passThrough} onFilter={props.filter ? filtered : onFilter} {...props} />;
});

export default StudioDropdown;
