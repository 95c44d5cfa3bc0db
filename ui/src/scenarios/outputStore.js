// The output store: writes a scenario's media outputs into the output folder (data addresses as bytes, web
// addresses downloaded by the native side), at the paths of outputPaths.js, and links saved files again
// when a scenario is loaded.
import { assetFileName } from '../run/media.js';
import { decodeDataUrl } from './dataUrl.js';
import { decodeOffThread } from './decoder.js';
import { distinctPath, outputFileExtension, outputFileName, outputPath } from './outputPaths.js';

export { decodeDataUrl };

// The bytes as a plain array of numbers, the form the command takes (a loop: Array.from walks an iterator
// and takes a hundred times as long for a megabyte).
function byteList(bytes) {
  const list = new Array(bytes.length);
  for (let i = 0; i < bytes.length; i += 1) list[i] = bytes[i];
  return list;
}

// Where the bridge says it carries a Uint8Array member as the array of numbers it stands for, the page
// need not build a million-element array; any other gets the plain array.
const bytesArgument = (io, bytes) => (io.carriesBytes === true ? bytes : byteList(bytes));

// A reply text that repeats a data address written to a file names the file instead: the scenario then
// does not hold the same megabytes twice, once as a file and once as base64 text.
export function withoutSavedBytes(text, url, relativePath) {
  return text.includes(url) ? text.split(url).join(`(saved to ${relativePath})`) : text;
}

const WRITES_IN_FLIGHT = 4;
const TURN_MS = 20;
const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

// Runs the given tasks with at most `n` of them at once, each when a place is free.
function inFlightLimit(n) {
  let running = 0;
  const waiting = [];
  const next = () => {
    if (running >= n || waiting.length === 0) return;
    running += 1;
    const [task, resolve, reject] = waiting.shift();
    task().then(resolve, reject).finally(() => {
      running -= 1;
      next();
    });
  };
  return (task) => new Promise((resolve, reject) => {
    waiting.push([task, resolve, reject]);
    next();
  });
}

const isWebAddress = (url) => /^https?:\/\//i.test(url);
const isDataAddress = (url) => /^data:/i.test(url);

// The run record of a job, without its assets; absent fields stay absent.
function runRecordBase(job, labelOf) {
  const record = { modelKey: job.key, providerId: job.providerId, modelId: job.modelId, displayLabel: labelOf(job.key) };
  for (const key of Object.keys(record)) if (record[key] === undefined) delete record[key];
  return record;
}

function failedRecord(job, labelOf) {
  const record = { ...runRecordBase(job, labelOf), status: 'failed' };
  if (job.error !== undefined) record.error = job.error;
  record.assets = [];
  return record;
}

/*
 * Writes the media outputs of the completed jobs into the scenario's folder and gives
 * { snapshot, failed }: the lastRunSnapshot (null without run records) and how many outputs were left out.
 * An output restored from a saved scenario keeps its saved file (`savedPath`): nothing is fetched or
 * written for it, and no other output of this save takes its path.
 *   io.invoke(cmd, args)   the bridge call;  io.now()  the save time
 *   io.carriesBytes        the bridge takes the bytes as a Uint8Array (see carriesBytes in bridge/)
 */
export async function saveRunOutputs(scenarioId, jobs, labelOf, io) {
  const taken = new Set();
  for (const job of jobs) {
    for (const asset of job.status === 'completed' ? job.outputAssets || [] : []) {
      if (asset && typeof asset.savedPath === 'string') taken.add(asset.savedPath);
    }
  }
  // A few outputs are written at once, so that one's decoding and carrying overlap another's writing.
  // Each takes its path as it starts, in order, and keeps it only when written: a path whose write failed
  // is free again for an output that starts later.
  const slots = inFlightLimit(WRITES_IN_FLIGHT);
  const write = (base, url) => slots(async () => {
    const relativePath = distinctPath(base, taken);
    taken.add(relativePath);
    try {
      if (isWebAddress(url)) {
        await io.invoke('download_url_to_downloads', { url, relativePath });
      } else {
        const bytes = await decodeOffThread(url);
        // Handing over a megabyte is a long stretch of the page's thread: each on a turn of its own, so
        // writes freed together do not run back to back in one.
        await nextTurn();
        await io.invoke('write_bytes_to_downloads', { relativePath, bytes: bytesArgument(io, bytes) });
      }
    } catch {
      taken.delete(relativePath);
      return null;
    }
    return relativePath;
  });

  const runs = [];
  const pending = [];
  let turn = Date.now();
  for (const job of jobs) {
    if (job.status === 'failed') {
      runs.push(failedRecord(job, labelOf));
      continue;
    }
    if (job.status !== 'completed') continue;
    const record = { ...runRecordBase(job, labelOf), status: 'completed' };
    if (job.outputText !== undefined) record.outputText = job.outputText;
    if (job.latencyMs !== undefined) record.latencyMs = job.latencyMs;
    const outputs = job.outputAssets || [];
    const items = [];
    for (let i = 0; i < outputs.length; i += 1) {
      const asset = outputs[i];
      const url = String(asset?.url ?? '');
      if (typeof asset?.savedPath === 'string') {
        const saved = { type: asset.type, relativePath: asset.savedPath, fileName: asset.fileName || assetFileName(asset, i) };
        if (asset.sourceUrl) saved.sourceUrl = asset.sourceUrl;
        items.push({ saved });
        continue;
      }
      if (!isWebAddress(url) && !isDataAddress(url)) continue;
      const fileName = outputFileName(asset, url, i);
      const base = outputPath(scenarioId, job.key, i, outputFileExtension(fileName, asset.type));
      items.push({ asset, url, fileName, written: write(base, url) });
      // The page draws between outputs: a hundred long addresses are more than one turn's work.
      if (Date.now() - turn > TURN_MS) {
        await nextTurn();
        turn = Date.now();
      }
    }
    pending.push([record, items]);
    runs.push(record);
  }

  let failed = 0;
  for (const [record, items] of pending) {
    const assets = [];
    for (const item of items) {
      if (item.saved) {
        assets.push(item.saved);
        continue;
      }
      const relativePath = await item.written;
      if (relativePath === null) {
        failed += 1;
        continue;
      }
      const saved = { type: item.asset.type, relativePath, fileName: item.fileName };
      if (isWebAddress(item.url)) saved.sourceUrl = item.url;
      else if (typeof record.outputText === 'string') record.outputText = withoutSavedBytes(record.outputText, item.url, relativePath);
      assets.push(saved);
    }
    record.assets = assets;
  }
  return { snapshot: runs.length === 0 ? null : { savedAt: io.now().toISOString(), runs }, failed };
}

/*
 * The jobs of a saved snapshot, their outputs linked to the saved files: { jobs, missing }, `missing`
 * counting the outputs whose file could not be resolved (they are left out).
 *   io.invoke(cmd, args), io.fileUrl(fullPath)
 */
export async function restoreRunOutputs(snapshot, io) {
  const jobs = [];
  let missing = 0;
  for (const run of Array.isArray(snapshot?.runs) ? snapshot.runs : []) {
    if (!run || typeof run !== 'object') continue;
    const base = { key: run.modelKey, providerId: run.providerId, modelId: run.modelId };
    if (run.status === 'failed') {
      jobs.push({ ...base, status: 'failed', error: run.error });
      continue;
    }
    const outputs = [];
    for (const saved of Array.isArray(run.assets) ? run.assets : []) {
      if (!saved || typeof saved.relativePath !== 'string') {
        missing += 1;
        continue;
      }
      try {
        const full = await io.invoke('resolve_downloads_path', { relativePath: saved.relativePath });
        const asset = { type: saved.type, url: io.fileUrl(full), savedPath: saved.relativePath };
        if (typeof saved.fileName === 'string') asset.fileName = saved.fileName;
        if (typeof saved.sourceUrl === 'string') asset.sourceUrl = saved.sourceUrl;
        outputs.push(asset);
      } catch {
        missing += 1;
      }
    }
    const job = { ...base, status: 'completed', outputText: run.outputText, latencyMs: run.latencyMs };
    if (outputs.length > 0) job.outputAssets = outputs;
    for (const key of Object.keys(job)) if (job[key] === undefined) delete job[key];
    jobs.push(job);
  }
  return { jobs, missing };
}
