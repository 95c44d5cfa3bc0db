import { describe, expect, test } from 'vitest';
import { classWords, componentOfClass, keepUsedComponentRules, keepUsedRules } from './keepUsedRules.js';

describe('keepUsedRules', () => {
  const used = classWords(['<div className="flex md:col-6 gap-2">', "const x = 'hidden';"]);
  test.each([
    ['a rule whose class is used', '.flex{display:flex!important}', '.flex{display:flex!important}'],
    ['a rule whose class is not used', '.grid{display:grid}', ''],
    ['a list with one used selector stays whole', '.grid,.flex{margin:0}', '.grid,.flex{margin:0}'],
    ['a selector with a used and an unused class', '.flex.grid{margin:0}', ''],
    ['an escaped responsive class', '.md\\:col-6{width:50%}', '.md\\:col-6{width:50%}'],
    ['a rule without classes', 'html{font-size:14px}', 'html{font-size:14px}'],
    ['media blocks keep their used rules and vanish when empty',
      '@media screen and (min-width:768px){.md\\:col-6{width:50%}.md\\:col-7{width:58%}}@media print{.grid{x:y}}',
      '@media screen and (min-width:768px){.md\\:col-6{width:50%}}'],
    ['keyframes stay whole', '@keyframes fadein{0%{opacity:0}to{opacity:1}}', '@keyframes fadein{0%{opacity:0}to{opacity:1}}'],
    ['comments go', '/* x { } */.gap-2{gap:.5rem}', '.gap-2{gap:.5rem}'],
    ['a brace inside a string does not end the block', '.hidden{content:"}"}.grid{a:b}', '.hidden{content:"}"}'],
    ['layer blocks keep their used rules', '@layer base{.flex{a:b}.grid{c:d}}', '@layer base{.flex{a:b}}'],
  ])('%s', (_, css, kept) => {
    expect(keepUsedRules(css, used)).toBe(kept);
  });
});

describe('keepUsedComponentRules', () => {
  // The class words of a page that draws a button and a dropdown.
  const words = classWords(["className: 'p-button p-component'", "'p-dropdown-panel': true", 'pi pi-check']);
  test.each([
    ['the tokens stay', ':root{--primary-color:#2dd4bf}', ':root{--primary-color:#2dd4bf}'],
    ['every rule of a named component stays, named class or not',
      '.p-button .p-button-label{a:b}.p-button.p-button-lg{c:d}', '.p-button .p-button-label{a:b}.p-button.p-button-lg{c:d}'],
    ['a rule of a component nobody names goes', '.p-datatable .p-datatable-thead>tr>th{a:b}', ''],
    ['a rule that needs an unused component beside a used one goes', '.p-datatable .p-button{a:b}', ''],
    ['a list keeps its selectors whole when one is used', '.p-dropdown,.p-multiselect{a:b}', '.p-dropdown,.p-multiselect{a:b}'],
    ['classes of no component do not decide', '.pi-spin{a:b}.p-password-meter .weak{c:d}', '.pi-spin{a:b}'],
    ['the rich-text editor\'s classes belong to it', '.ql-snow .ql-toolbar{a:b}', ''],
    ['rules inside the layer block are sorted the same way',
      '@layer primereact{.p-button{a:b}.p-tree{c:d}}', '@layer primereact{.p-button{a:b}}'],
  ])('%s', (_, css, kept) => {
    expect(keepUsedComponentRules(css, words)).toBe(kept);
  });

  test.each([
    ['p-dropdown-panel', 'dropdown'],
    ['p-component', 'component'],
    ['p-inputtextarea', 'inputtextarea'],
    ['ql-editor', 'editor'],
    ['pi-check', null],
    ['weak', null],
  ])('%s belongs to %s', (name, component) => {
    expect(componentOfClass(name)).toBe(component);
  });
});
