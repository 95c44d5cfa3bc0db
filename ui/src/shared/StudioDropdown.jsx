// The studio's drop-down: every drop-down of a dialog is this one. It mends what the library leaves undone:
// a list that closes with the focus in it (Escape in its search or on an option) gives the focus back to the
// drop-down (else it is left on the page's body and the next Escape closes the dialog); Enter in the search picks the focused match, else
// the first one (the library takes Enter only for a focused option); the open list lies where it covers
// no button of its dialog, so a click aimed at Save never picks the option under the pointer; and a list
// with a search filters it here, in the key's own render, with the chosen option shown whatever it matches.
import { FilterService, localeOption } from 'primereact/api';
import { Dropdown } from 'primereact/dropdown';
import { TimesIcon } from 'primereact/icons/times';
import { ObjectUtils } from 'primereact/utils';
import { forwardRef, memo, useCallback, useImperativeHandle, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import styles from './StudioDropdown.module.css';
import { fieldClass } from './TextField.jsx';

// Room kept between the list and a button; and the height a list wants at least before it opens upwards.
const GAP = 4;
const MIN_ROWS = 120;
// A list longer than this draws only the rows in view; a shorter one draws them all, which costs a key less
// than setting the scroller up again for each new list.
const LONG_LIST = 100;
// The library's own search waits this long: it never filters, the list it is given already is.
const NEVER = 2 ** 31 - 1;

// The text the library's search compares: accents taken off, then lower case.
const searchText = (value, locale) => ObjectUtils.removeAccents(value.toString()).toLocaleLowerCase(locale);

// The options' searched fields, each as the library's "contains" search compares it, made once for a list: the
// library makes them again for every option at every key, which cost a key in a long list more than its render.
export function prepare({ options = [], filterBy, optionLabel, filterMatchMode = 'contains', filterLocale }) {
  if (filterMatchMode !== 'contains') return null;
  const fields = filterBy ? filterBy.split(',') : [optionLabel || 'label'];
  return options.map((option) => (typeof option === 'string' ? [option] : fields.map((f) => ObjectUtils.resolveFieldData(option, f)))
    .filter((value) => value !== undefined && value !== null)
    .map((value) => searchText(value, filterLocale)));
}

// The options the search `text` shows, by the library's own rule; `prepared` from prepare() for these options.
export function matching({ options = [], filterBy, optionLabel, filterMatchMode = 'contains', filterLocale }, text, prepared) {
  if (text === '') return options;
  const filter = text.trim().toLocaleLowerCase(filterLocale);
  if (!prepared) {
    const fields = filterBy ? filterBy.split(',') : [optionLabel || 'label'];
    return FilterService.filter(options, fields, filter, filterMatchMode, filterLocale) ?? [];
  }
  if (filter.trim() === '') return options.slice();
  const needle = searchText(filter, filterLocale);
  return options.filter((_, i) => prepared[i].some((value) => value.includes(needle)));
}

// The first of `options` that can be picked.
const firstEnabled = (options, optionDisabled) => options
  .find((option) => !(optionDisabled ? ObjectUtils.resolveFieldData(option, optionDisabled) : option?.disabled));

// An option's value and label, as the library reads them.
const valueOf = (option, optionValue) => {
  if (optionValue) return ObjectUtils.resolveFieldData(option, optionValue);
  return option?.value !== undefined ? option.value : option;
};
const labelOf = (option, optionLabel) => {
  if (optionLabel) return ObjectUtils.resolveFieldData(option, optionLabel);
  return option?.label !== undefined ? option.label : option;
};

// Whether two values hold the same, looking `depth` levels into plain objects and arrays.
function same(a, b, depth) {
  if (Object.is(a, b)) return true;
  if (depth === 0 || a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => same(x, b[i], depth - 1));
  }
  if (Object.getPrototypeOf(a) !== Object.prototype || Object.getPrototypeOf(b) !== Object.prototype) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && same(a[k], b[k], depth - 1));
}

// The library's drop-down renders again only when what it is given changes: a key in a dialog renders the dialog
// with its drop-downs, and a drop-down's render costs more than the field's. Its options may be made anew in each
// render of its caller (an array of new, equal objects), so they are compared by what they hold; handlers reach
// it through stable relays, so they never differ.
const LibraryDropdown = memo(Dropdown, (a, b) => same(a, b, 3));
const HANDLER = /^on[A-Z]/;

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

const StudioDropdown = forwardRef(function StudioDropdown({
  pt, virtualScrollerOptions, className, valueTemplate, placeholder, emptyMessage, emptyFilterMessage, ...given
}, ref) {
  const dropdown = useRef(null);
  const resizes = useRef(null);
  const latest = useRef(given);
  latest.current = given;
  useImperativeHandle(ref, () => dropdown.current, []);

  // Each handler as a relay to the caller's latest one.
  const handlerNames = Object.keys(given).filter((k) => HANDLER.test(k) && typeof given[k] === 'function').join(',');
  const relays = useMemo(() => Object.fromEntries(handlerNames.split(',').filter(Boolean)
    .map((k) => [k, (...args) => latest.current[k]?.(...args)])), [handlerNames]);
  const props = { ...given, ...relays };

  // The search's text, and the options it shows. The library derives the box's label, its clear button and its
  // hidden select from the options it is given, so the chosen option is found in the whole list and shown here.
  const searchable = !!props.filter && !props.optionGroupLabel;
  const [search, setSearch] = useState('');
  const { options, filterBy, optionLabel, optionValue, filterMatchMode, filterLocale, value, dataKey } = props;
  const prepared = useMemo(() => (searchable ? prepare({ options, filterBy, optionLabel, filterMatchMode, filterLocale })
    : null), [searchable, options, filterBy, optionLabel, filterMatchMode, filterLocale]);
  const shown = useMemo(() => (searchable
    ? matching({ options, filterBy, optionLabel, filterMatchMode, filterLocale }, search, prepared) : options),
  [searchable, options, filterBy, optionLabel, filterMatchMode, filterLocale, search, prepared]);
  const chosen = useMemo(() => (value == null ? undefined : (options ?? []).find((option) => ObjectUtils.equals(value,
    valueOf(option, optionValue), optionValue ? null : dataKey))), [options, value, optionValue, dataKey]);
  const chosenHidden = searchable && chosen !== undefined && !shown.includes(chosen);
  // What the search shows now, for Enter: the list follows each key in that key's render.
  const showing = useRef(null);
  showing.current = searchable ? shown : null;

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
      // A list that closes with the focus in it (in its search, on an option) gives the focus back to the
      // drop-down: else it is left on the page's body, and the next Escape closes the dialog. Without a
      // transition the list has already gone by now, and the focus with it.
      onExit: () => {
        resizes.current?.disconnect();
        resizes.current = null;
        const active = document.activeElement;
        const panel = dropdown.current?.getOverlay();
        if (!active || active === document.body || panel?.contains(active)) dropdown.current?.focus();
      },
    },
    filterInput: {
      ...pt?.filterInput,
      // The list's search is a text field like the studio's own: its keys lay it out alone.
      className: [fieldClass, pt?.filterInput?.className].filter(Boolean).join(' '),
      onKeyDownCapture: (event) => {
        if (event.key !== 'Enter' || event.nativeEvent?.isComposing || !showing.current) return;
        const panel = dropdown.current?.getOverlay();
        if (!panel || panel.querySelector('li[role="option"][data-p-focused="true"]')) return;
        event.preventDefault();
        event.stopPropagation();
        const current = latest.current;
        const option = firstEnabled(showing.current, current.optionDisabled);
        if (option === undefined) return;
        const value = valueOf(option, current.optionValue);
        current.onChange?.({
          originalEvent: event, value, target: { name: current.name, id: current.id, value },
          stopPropagation: () => event.stopPropagation(), preventDefault: () => event.preventDefault(),
        });
        dropdown.current.hide();
        dropdown.current.focus();
      },
    },
  }), [pt, fit]);

  // The list follows its search in the key's own render (the library waits 300 ms after the last key, and
  // at no delay renders twice): a click right after typing picks a row of the list that search gives.
  // It shows from the top (as the library's own search did), and is placed again for its new height, both in
  // the next frame, which lays it out anyway: the key itself forces no layout.
  // A key in the search also leaves no row focused: the library keeps the focused place (the chosen option's
  // row, from the opening), which in the new list is another row, and Enter would pick it. Only its own Left
  // and Right in the search clear that place, so the key is followed by one (not trusted: the window counts none).
  const filtered = useCallback((event) => {
    setSearch(event.filter ?? '');
    event.originalEvent?.target?.dispatchEvent(new KeyboardEvent('keydown',
      { key: 'ArrowRight', code: 'ArrowRight', bubbles: true }));
    latest.current.onFilter?.(event);
    requestAnimationFrame(() => {
      const rows = dropdown.current?.getOverlay()?.querySelector('.p-virtualscroller, .p-dropdown-items-wrapper');
      if (rows && rows.scrollTop !== 0) rows.scrollTop = 0;
      fit();
    });
  }, [fit]);

  // The library knows of no search, so its empty text is the search's when there is one. The box shows the
  // chosen option's label (or the placeholder) from the whole list; the library, missing it from the list it
  // has, would mark the label empty and hide it.
  const searched = search !== '';
  const empty = useMemo(() => (searched
    ? (panel) => ObjectUtils.getJSXElement(emptyFilterMessage, panel) || localeOption('emptyFilterMessage')
    : emptyMessage), [searched, emptyMessage, emptyFilterMessage]);
  const display = useCallback((_, dropdownProps) => {
    if (valueTemplate) return ObjectUtils.getJSXElement(valueTemplate, chosen ?? null, dropdownProps);
    return chosen !== undefined ? labelOf(chosen, optionLabel) : placeholder || '\u00a0';
  }, [valueTemplate, chosen, optionLabel, placeholder]);

  if (!searchable) {
    return (
      <LibraryDropdown ref={dropdown} pt={passThrough} className={className} valueTemplate={valueTemplate}
        placeholder={placeholder} emptyMessage={emptyMessage} emptyFilterMessage={emptyFilterMessage}
        virtualScrollerOptions={(options?.length ?? 0) > LONG_LIST ? virtualScrollerOptions : undefined} {...props} />
    );
  }
  // The library draws no clear button over an empty list: while a search matches nothing, the box has this one,
  // made and placed as the library's.
  const box = dropdown.current?.getElement();
  const clearGap = props.showClear && !props.disabled && chosen !== undefined && shown.length === 0 && box;
  const clearNow = (event) => dropdown.current?.clear(event);
  return (
    <>
      <LibraryDropdown ref={dropdown} pt={passThrough} resetFilterOnHide {...props} filterDelay={NEVER} onFilter={filtered}
        options={shown} valueTemplate={display} placeholder={chosen === undefined ? placeholder : undefined}
        emptyMessage={empty} emptyFilterMessage={empty}
        className={[className, chosenHidden && styles.chosenHidden].filter(Boolean).join(' ') || undefined}
        virtualScrollerOptions={shown.length > LONG_LIST ? virtualScrollerOptions : undefined} />
      {clearGap && createPortal(
        <TimesIcon className="p-dropdown-clear-icon p-clickable" data-pc-section="clearicon" tabIndex={props.tabIndex ?? 0}
          aria-label={localeOption('clear')} onPointerUp={clearNow}
          onKeyDown={(event) => {
            if (event.key !== 'Enter' && event.code !== 'Space') return;
            clearNow(event);
            event.preventDefault();
          }} />,
        box,
      )}
    </>
  );
});

export default StudioDropdown;
