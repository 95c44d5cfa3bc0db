// Scenarios in the real program, against the fake provider on 127.0.0.1: two variants of a fal.ai image
// model saved as a scenario with its output files; a restart; the scenario loaded with its images from the
// output folder through the local-file address; a re-save that keeps every file; the run exported as JSON,
// CSV and XLSX into the user's download folder and read back with Python's json and csv and openpyxl; the
// scenario deleted; the recent session back after a restart and after a visit to Settings.
// Runs under an X server with a window manager: scripts/with-test-env.sh node --test e2e/scenarios.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, buildDir, makeHome, waitFor } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { addProviderAndModels } from './lib/setup.mjs';
import { makePng, startFakeProvider } from './fakes/provider.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');
const FAL_MODEL = 'fal-ai/flux/dev';
const TEXT_MODEL = 'text-1';
// Python's own interpreter: `python3` on PATH may be another one without openpyxl.
const PYTHON = '/usr/bin/python3';

let app;
let fake;
let dirs;
let downloadDir;
const keys = {};

async function launch() {
  app = await App.launch({
    dirs,
    keepHome: true,
    env: {
      QUILLORY_OPENAI_ORIGIN: fake.origin,
      QUILLORY_FAL_RUN_ORIGIN: fake.origin,
      QUILLORY_FAL_API_ORIGIN: fake.origin,
      XDG_DOWNLOAD_DIR: downloadDir,
    },
  });
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  await element('#prompt-main');
}

async function restart() {
  await app.closeWindow();
  app = null;
  await launch();
}

before(async () => {
  fake = await startFakeProvider({
    openaiModels: [{ id: TEXT_MODEL }],
    falModels: [{ id: FAL_MODEL, name: 'Flux' }],
  });
  dirs = makeHome('qy-scenarios-e2e-');
  downloadDir = path.join(dirs.root, 'user downloads');
  await launch();
  // The providers and saved models this journey works with, made through the commands; the studio reads
  // them when the page loads again.
  [keys.text] = (await addProviderAndModels(app, { name: 'OpenAI', kind: 'openai', apiKey: 'sk-e2e' },
    [{ id: TEXT_MODEL }])).keys;
  [keys.fal] = (await addProviderAndModels(app, { name: 'fal.ai', kind: 'fal', apiKey: 'fal-e2e' },
    [{ id: FAL_MODEL, modality: 'image' }])).keys;
  await restart();
});

after(async () => {
  await app?.quit();
  await fake?.close();
  dirs?.remove();
});

// ---- page helpers -------------------------------------------------------------------------------------

const exec = (script, args) => app.session.execute(script, args);

async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(path.join(screenshotDir, name), await app.session.screenshot());
}

const { element, click, clickText, type, pick } = pageHelpers(() => app,
  { timeoutMs: 80000, onFailure: () => screenshot('scenarios-failure.png') });

const noDialog = () => waitFor(() => exec('return !document.querySelector(".p-dialog-mask");'), { what: 'the dialog to close' });
const pageText = () => exec('return document.body.innerText;');
const waitText = (text, timeoutMs = 60000) =>
  waitFor(async () => (await pageText()).includes(text), { what: `"${text}" on the page`, timeoutMs });
const toastTexts = () => exec('return [...document.querySelectorAll(".p-toast-message")].map((t) => t.innerText);');
// Toasts of earlier steps would be read as this one's.
const closeToasts = async () => {
  await exec('document.querySelectorAll(".p-toast-icon-close").forEach((b) => b.click()); return true;');
  await waitFor(async () => (await toastTexts()).length === 0, { what: 'the toasts to go', timeoutMs: 60000 });
};

const tickedKeys = () => exec(
  `return [...document.querySelectorAll('[data-model-key]')]
     .filter((row) => row.querySelector('input[type="checkbox"]')?.checked).map((row) => row.dataset.modelKey);`,
);

async function selectOnly(list) {
  await click('[aria-label="Models"]');
  for (const key of await tickedKeys()) {
    await click(`[data-model-key="${key}"] label`);
    await waitFor(async () => !(await tickedKeys()).includes(key), { what: `${key} unticked` });
  }
  for (const key of list) {
    await click(`[data-model-key="${key}"] label`);
    await waitFor(async () => (await tickedKeys()).includes(key), { what: `${key} ticked` });
  }
}

const variantDeleteButtons = () => exec(
  'return [...document.querySelectorAll(\'[aria-label^="Delete variant "]\')].map((b) => b.getAttribute("aria-label"));',
);

async function twoVariants(first, second) {
  for (let left = await variantDeleteButtons(); left.length > 0; left = await variantDeleteButtons()) {
    await click(`[aria-label="${left[left.length - 1]}"]`);
    await waitFor(async () => (await variantDeleteButtons()).length < left.length, { what: 'a variant to go' });
  }
  await type('#prompt-main', first, { clear: true });
  await clickText('+ Add variant');
  await waitFor(async () => (await variantDeleteButtons()).length === 2, { what: 'the second variant' });
  await type('#prompt-main', second, { clear: true });
}

const activeEditorTab = () =>
  exec('return document.querySelector(\'.p-tabview-nav [role="tab"][aria-selected="true"]\')?.textContent ?? null;');

async function editorTab(name) {
  await clickText(name, '.p-tabview-nav a');
  await waitFor(async () => (await activeEditorTab()) === name, { what: `the editor's "${name}" tab` });
}

const runButton = `[...document.querySelectorAll('button')].find((b) => /^(Run|Running)/.test(b.textContent.trim()))`;

async function runAndWait(jobs) {
  await exec(`${runButton}.click(); return true;`);
  await waitFor(
    () => exec(`const b = ${runButton}; return b && !b.textContent.includes('Running') && arguments[0] ===
      document.querySelectorAll('[data-testid="variant-model-matrix"] td[data-status="done"]').length;`, [jobs]),
    { what: 'the run to finish', timeoutMs: 80000 },
  );
}

// Every file below `root`, as relative path → { bytes, mtimeMs }.
function filesUnder(root) {
  const out = {};
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else out[path.relative(root, full)] = { bytes: readFileSync(full), mtimeMs: statSync(full).mtimeMs };
    }
  };
  if (existsSync(root)) walk(root);
  return out;
}

const outputFolder = () => path.join(dirs.dataDir, 'downloads');
const scenarios = async () => (await app.invoke('scenarios_list')).value;

// The images of the compare view, once each has loaded: their addresses.
const loadedCompareImages = () => exec(
  `const imgs = [...document.querySelectorAll('[data-testid="compare-cards"] [data-asset-type="image"] img')];
   return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0) ? imgs.map((i) => i.getAttribute('src')) : null;`,
);

// ---- journeys -----------------------------------------------------------------------------------------

let firstSave;

test('two variants of a fal.ai image model are saved as a scenario with a file of their own each', async () => {
  await selectOnly([keys.fal]);
  await twoVariants('A red square', 'A blue square');
  await runAndWait(2);
  assert.equal(await exec('return document.querySelector(".p-dialog") === null;'), true, 'two variants: no compare on its own');

  await closeToasts();
  await clickText('Save Scenario');
  await element('#s-name');
  assert.equal(await exec('return document.querySelector("#s-name").value;'), 'A blue square', 'named after the prompt');
  await type('#s-name', 'Image pair', { clear: true });
  await type('#s-desc', 'two squares');
  await type('#s-tags', 'e2e, image');
  await clickText('Save', '.p-dialog-footer button');
  await noDialog();
  await waitText('Scenario saved.');
  await waitText('Scenario: Image pair');
  assert.ok((await exec('return document.querySelector("[class*=breadcrumb] strong").textContent;')) === 'Image pair');

  const [saved] = await scenarios();
  assert.equal(saved.name, 'Image pair');
  assert.equal(saved.description, 'two squares');
  assert.deepEqual(saved.tags, ['e2e', 'image']);
  const state = saved.studio_state;
  assert.deepEqual(state.selectedModels, [{ providerType: keys.fal.split('::')[0], modelId: FAL_MODEL }]);
  assert.deepEqual(state.promptVariants.map((v) => v.text), ['A red square', 'A blue square']);
  const paths = state.lastRunSnapshot.runs.flatMap((r) => r.assets.map((a) => a.relativePath));
  assert.equal(paths.length, 2);
  assert.equal(new Set(paths).size, 2, 'the two variants never share a file');
  for (const p of paths) assert.ok(p.startsWith(`scenarios/${saved.scenario_id}/`), p);
  assert.ok(state.lastRunSnapshot.runs.every((r) => r.assets[0].sourceUrl === `${fake.origin}/files/out.png`));
  const files = filesUnder(outputFolder());
  assert.deepEqual(Object.keys(files).sort(), [...paths].sort());
  for (const p of paths) assert.deepEqual(files[p].bytes, makePng(), `${p} holds the output`);
  firstSave = { id: saved.scenario_id, paths, files };
});

test('after a restart the scenario loads: its images come from the output folder, and a re-save keeps every file', async () => {
  assert.ok(firstSave, 'the scenario of the journey before');
  await restart();
  await click('[aria-label="Scenarios"]');
  await waitText('Image pair');
  await clickText('SCNImage pairtwo squares', 'button');
  await waitText('Loaded “Image pair”.');
  await waitText('Scenario: Image pair');
  assert.equal(await exec('return document.querySelector("#prompt-main").value;'), 'A blue square');

  await waitFor(() => exec(`const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Compare');
    return !!b && !b.disabled;`), { what: 'the restored runs' });
  await clickText('Compare');
  const srcs = await waitFor(loadedCompareImages, { what: 'the saved images to load' }).catch(async (e) => {
    console.error(await exec('return document.querySelector(".p-dialog")?.innerHTML;'), await toastTexts());
    throw e;
  });
  assert.equal(srcs.length, 2);
  for (const src of srcs) assert.ok(src.startsWith('qyfile://localhost/'), src);
  const shown = srcs.map((s) => path.relative(outputFolder(), decodeURIComponent(s.slice('qyfile://localhost/'.length))));
  assert.deepEqual(shown.sort(), [...firstSave.paths].sort());
  await screenshot('scenarios-loaded-compare.png');
  await exec('document.querySelector(".p-dialog .p-dialog-header-close").click(); return true;');
  await noDialog();

  await closeToasts();
  await clickText('Save Scenario');
  await waitText('Scenario updated.');
  assert.equal(await exec('return document.querySelector(".p-dialog") === null;'), true, 'a loaded scenario saves without the dialog');
  const files = filesUnder(outputFolder());
  assert.deepEqual(Object.keys(files).sort(), Object.keys(firstSave.files).sort(), 'no file added or lost');
  for (const [p, f] of Object.entries(firstSave.files)) {
    assert.deepEqual(files[p].bytes, f.bytes, `${p} unchanged`);
    assert.equal(files[p].mtimeMs, f.mtimeMs, `${p} not written again`);
  }
  const [saved] = await scenarios();
  assert.equal(saved.scenario_id, firstSave.id);
  assert.deepEqual(saved.studio_state.lastRunSnapshot.runs.flatMap((r) => r.assets.map((a) => a.relativePath)).sort(),
    [...firstSave.paths].sort(), 'the new snapshot names the same files');
  assert.ok(!fake.requests.some((r) => r.path.includes('qyfile')), 'nothing fetched through the local-file address');
});

// Reads an exported file with Python: the workbook with openpyxl, the CSV with csv, the JSON with json.
function readBack(file) {
  const script = `
import csv, json, sys
path = sys.argv[1]
if path.endswith('.xlsx'):
    import openpyxl
    book = openpyxl.load_workbook(path)
    out = {name: [[c for c in row] for row in book[name].iter_rows(values_only=True)] for name in book.sheetnames}
    out['__sheets__'] = book.sheetnames
elif path.endswith('.csv'):
    with open(path, newline='', encoding='utf-8') as f:
        out = list(csv.reader(f))
else:
    with open(path, encoding='utf-8') as f:
        out = json.load(f)
print(json.dumps(out))
`;
  return JSON.parse(execFileSync(PYTHON, ['-c', script, file], { encoding: 'utf8' }));
}

test('the run exports as JSON, CSV and XLSX into the download folder, each read back cell by cell', async () => {
  await selectOnly([keys.text]);
  await twoVariants('Hello {{who}}', 'Bye {{who}}');
  await editorTab('Values');
  await type('#ph-who', 'Ann', { clear: true });
  await editorTab('Prompt');
  await runAndWait(2);
  const prompt = await exec('return document.querySelector("#prompt-main").value;');
  assert.equal(prompt, 'Bye {{who}}');
  const expected = [
    { variant: 'Hello {{who}}', text: `${TEXT_MODEL} says: Hello Ann` },
    { variant: 'Bye {{who}}', text: `${TEXT_MODEL} says: Bye Ann` },
  ];
  const [saved] = await scenarios();
  const label = `OpenAI::${TEXT_MODEL}`;

  const exported = {};
  for (const [format, option] of [['json', 'JSON (.json)'], ['csv', 'CSV (.csv)'], ['xlsx', 'Excel (.xlsx)']]) {
    await closeToasts();
    await clickText('Export');
    await element('#export-format');
    await pick('export-format', option);
    const before = existsSync(downloadDir) ? readdirSync(downloadDir) : [];
    await clickText('Export', '.p-dialog-footer button');
    await waitText(`Exported 2 run(s) as ${format.toUpperCase()}.`, 20000);
    await noDialog();
    const name = await waitFor(() => {
      if (!existsSync(downloadDir)) return null;
      const added = readdirSync(downloadDir).filter((f) => !before.includes(f) && f.endsWith(`.${format}`));
      return added.length === 1 ? added[0] : null;
    }, { what: `the ${format} file`, timeoutMs: 80000 });
    assert.match(name, new RegExp(`^quillory-session-image-pair-\\d{8}-\\d{6}\\.${format}$`));
    const file = path.join(downloadDir, name);
    // The web view writes under a temporary name and renames when done; the file is whole once it reads.
    exported[format] = await waitFor(() => { try { return readBack(file); } catch { return null; } },
      { what: `the ${format} file to be complete`, timeoutMs: 80000 });
  }

  // JSON: the document and each row against the run.
  const doc = exported.json;
  assert.equal(doc.exportVersion, '1.0');
  assert.equal(doc.sessionId, saved.scenario_id);
  assert.equal(doc.scenarioName, 'Image pair');
  assert.deepEqual(doc.options, { includePrompts: true, includeModelParams: true, includeRawOutput: true, includeRatings: true });
  assert.equal(doc.runs.length, 2);
  doc.runs.forEach((row, i) => {
    assert.equal(row.run_id, `run_00${i + 1}`);
    assert.equal(row.session_id, saved.scenario_id);
    assert.equal(row.provider_id, keys.text.split('::')[0]);
    assert.equal(row.model_id, TEXT_MODEL);
    assert.equal(row.model_label, label);
    assert.equal(row.status, 'completed');
    assert.equal(row.output_text, expected[i].text);
    assert.equal(row.error, '');
    assert.equal(row.output_asset_count, 0);
    assert.equal(row.prompt_template, prompt, 'every row carries the active variant');
    assert.equal(row.prompt_compiled, 'Bye Ann');
    assert.equal(row.model_params_json, '{}');
    assert.deepEqual(JSON.parse(row.raw_output_json), { outputText: row.output_text, error: null, assets: [] });
    assert.equal(row.rating_score, null);
    assert.equal(typeof row.latency_ms, 'number');
  });

  // CSV: the runs sheet alone, every cell as the JSON row has it.
  const [header, ...lines] = exported.csv;
  assert.deepEqual(header, Object.keys(doc.runs[0]));
  assert.equal(lines.length, 2);
  const cellText = (v) => (v === null ? '' : String(v));
  lines.forEach((line, i) => {
    header.forEach((key, c) => {
      if (key === 'timestamp') return;
      assert.equal(line[c], cellText(doc.runs[i][key]), `CSV row ${i + 1} ${key}`);
    });
  });

  // XLSX: the runs sheet cell by cell, and the summary.
  const book = exported.xlsx;
  assert.deepEqual(book.__sheets__, ['runs', 'summary']);
  assert.deepEqual(book.runs[0], header);
  book.runs.slice(1).forEach((line, i) => {
    header.forEach((key, c) => {
      if (key === 'timestamp') return;
      const want = doc.runs[i][key];
      assert.deepEqual(line[c], want === '' ? null : want, `XLSX row ${i + 1} ${key}`);
    });
  });
  const summary = Object.fromEntries(book.summary.slice(1));
  assert.deepEqual(book.summary[0], ['metric', 'value']);
  assert.equal(summary.session_id, saved.scenario_id);
  assert.equal(summary.scenario_name, 'Image pair');
  assert.equal(summary.total_runs, 2);
  assert.equal(summary.completed_runs, 2);
  assert.equal(summary.failed_runs, 0);
  assert.equal(summary.include_ratings, true);
});

test('a text longer than a spreadsheet cell: the XLSX file holds it cut and the toast names the cells; the JSON holds it whole', async () => {
  await selectOnly([keys.text]);
  await twoVariants('Short {{who}}', 'x');
  // The long prompt set as a paste would: typing it takes too long. The fake model echoes it in its answer.
  const long = `${'L'.repeat(32766)}\u{1F600}${'M'.repeat(8000)}`;
  await exec(
    `const area = document.getElementById('prompt-main');
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
     area.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    [long],
  );
  await waitFor(async () => (await exec('return document.querySelector("#prompt-main").value.length;')) === long.length,
    { what: 'the long prompt' });
  await runAndWait(2);

  const exported = {};
  for (const [format, option] of [['json', 'JSON (.json)'], ['csv', 'CSV (.csv)'], ['xlsx', 'Excel (.xlsx)']]) {
    await closeToasts();
    await clickText('Export');
    await element('#export-format');
    await pick('export-format', option);
    const before = readdirSync(downloadDir);
    await clickText('Export', '.p-dialog-footer button');
    await waitText(`Exported 2 run(s) as ${format.toUpperCase()}.`, 20000);
    await noDialog();
    const name = await waitFor(() => {
      const added = readdirSync(downloadDir).filter((f) => !before.includes(f) && f.endsWith(`.${format}`));
      return added.length === 1 ? added[0] : null;
    }, { what: `the ${format} file`, timeoutMs: 80000 });
    exported[format] = await waitFor(() => { try { return readBack(path.join(downloadDir, name)); } catch { return null; } },
      { what: `the ${format} file to be complete`, timeoutMs: 80000 });
    if (format === 'xlsx') {
      await waitText('Texts over 32,767 characters were cut to fit a spreadsheet cell: '
        + 'prompt_template, prompt_compiled in every row; output_text, raw_output_json in run_002.');
    } else {
      assert.ok(!(await pageText()).includes('were cut'), `no cut in the ${format} file`);
    }
  }

  const rows = exported.json.runs;
  assert.equal(rows[0].prompt_template, long);
  assert.equal(rows[1].output_text, `${TEXT_MODEL} says: ${long}`);
  const [csvHeader, ...csvLines] = exported.csv;
  assert.equal(csvLines[1][csvHeader.indexOf('output_text')], rows[1].output_text);
  assert.equal(csvLines[0][csvHeader.indexOf('prompt_template')], long);
  const [header, ...lines] = exported.xlsx.runs;
  const cell = (r, key) => lines[r][header.indexOf(key)];
  // The emoji stands across the limit: the cut falls before it.
  assert.equal(cell(0, 'prompt_template'), 'L'.repeat(32766));
  assert.equal(cell(1, 'prompt_compiled'), 'L'.repeat(32766));
  assert.equal(cell(1, 'output_text'), `${TEXT_MODEL} says: ${long}`.slice(0, 32767));
  assert.equal(cell(1, 'raw_output_json'), rows[1].raw_output_json.slice(0, 32767));
  assert.equal(cell(0, 'output_text'), rows[0].output_text);
  assert.equal(cell(0, 'raw_output_json'), rows[0].raw_output_json);
});

test('deleting the scenario leaves its files; the list then reads "No scenarios match."', async () => {
  const [saved] = await scenarios();
  assert.ok(saved, 'the scenario of the journeys before');
  await closeToasts();
  await click('[aria-label="Scenarios"]');
  await click(`[aria-label="Delete ${saved.name}"]`);
  await waitText('Deleted.');
  await waitText('No scenarios match.');
  assert.deepEqual(await scenarios(), []);
  assert.equal(await exec('return document.querySelector("[class*=breadcrumb] strong").textContent;'), 'Untitled scenario');
  for (const p of firstSave.paths) assert.ok(existsSync(path.join(outputFolder(), p)), `${p} stays`);
  // With the loaded scenario gone, "Save Scenario" asks again, with the form as it was.
  await clickText('Save Scenario');
  await element('#s-name');
  assert.equal(await exec('return document.querySelector("#s-name").value;'), 'Image pair');
  await clickText('Cancel', '.p-dialog-footer button');
  await noDialog();
});

test('the recent session comes back after a restart and after a visit to Settings', async () => {
  await selectOnly([keys.text]);
  await twoVariants('Session one', 'Session two keeps going');
  await waitFor(async () => {
    const r = await app.invoke('recent_session_load');
    return r.ok && r.value && r.value.prompt === 'Session two keeps going';
  }, { what: 'the autosave', timeoutMs: 60000 });
  await restart();
  await waitFor(async () => (await exec('return document.querySelector("#prompt-main").value;')) === 'Session two keeps going',
    { what: 'the restored prompt' });
  assert.deepEqual(await variantDeleteButtons(), ['Delete variant v1', 'Delete variant v2']);
  await waitText('Multi-model run · 1 model(s) selected');

  // Typed and left at once: the pending save is written on the way out.
  await type('#prompt-main', ' then Settings');
  await clickText('Settings');
  await clickText('Back to Prompt Studio');
  await element('#prompt-main');
  await waitFor(async () => (await exec('return document.querySelector("#prompt-main").value;'))
    === 'Session two keeps going then Settings', { what: 'the session after Settings' });
  await screenshot('scenarios-session.png');
});

test('write_bytes_to_downloads takes a long array of numbers as it takes a short one, refusals unchanged', async () => {
  const long = Array.from({ length: 300000 }, (_, i) => (i * 7) % 256);
  const cases = [
    [{ relativePath: 'bytes/long.bin', bytes: long }, { ok: true, value: 'bytes/long.bin' }, Buffer.from(long)],
    [{ bytes: long, relativePath: 'bytes/first.bin', extra: { a: [1, 2] } }, { ok: true, value: 'bytes/first.bin' }, Buffer.from(long)],
    [{ relativePath: 'bytes/short.bin', bytes: [1, 2, 3] }, { ok: true, value: 'bytes/short.bin' }, Buffer.from([1, 2, 3])],
    [{ relativePath: '../out.bin', bytes: long }, { ok: false, error: 'Invalid relative path', type: 'string' }, null],
    [{ relativePath: 'bytes/bad.bin', bytes: [...long.slice(0, 2000), 256] },
      { ok: false, error: 'invalid args `bytes` for command `write_bytes_to_downloads`: invalid value: integer `256`, expected u8', type: 'string' }, null],
    [{ relativePath: 'bytes/frac.bin', bytes: [...long.slice(0, 2000), 1.5] },
      { ok: false, error: 'invalid args `bytes` for command `write_bytes_to_downloads`: invalid type: floating point `1.5`, expected u8', type: 'string' }, null],
  ];
  for (const [args, answer, content] of cases) {
    assert.deepEqual(await app.invoke('write_bytes_to_downloads', args), answer, JSON.stringify(args).slice(0, 80));
    if (content) assert.deepEqual(readFileSync(path.join(outputFolder(), args.relativePath)), content);
  }
});
