// Markup the page gives PrimeReact's widgets everywhere, through the provider's pass-through options.
// A dropdown is worked through its focusable input (which takes the field's label); its hidden native select
// and its arrow (a nameless "button" that takes no focus) repeat that control for assistive technology,
// so they are hidden from it.
export const PRIME_PASS_THROUGH = Object.freeze({
  dropdown: {
    select: { 'aria-hidden': true },
    trigger: { 'aria-hidden': true },
  },
});
