import { describe, expect, test } from 'vitest';
import { classWords, keepUsedRules } from './keepUsedRules.js';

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
  ])('%s', (_, css, kept) => {
    expect(keepUsedRules(css, used)).toBe(kept);
  });
});
