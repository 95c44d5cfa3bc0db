// The run export: one row per job, the JSON document, the workbook's two sheets, the file name.
import { modelKeyLabel } from '../models/modelKey.js';
import { fillPlaceholders } from '../prompt/placeholders.js';

export const EXPORT_FORMATS = [
  { label: 'JSON (.json)', value: 'json' },
  { label: 'CSV (.csv)', value: 'csv' },
  { label: 'Excel (.xlsx)', value: 'xlsx' },
];

export const FILE_TYPES = {
  json: 'application/json;charset=utf-8',
  csv: 'text/csv;charset=utf-8',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
};

export const initialExportOptions = () => ({
  includePrompts: true, includeModelParams: true, includeRawOutput: true, includeRatings: true,
});

const jsonText = (value) => {
  try {
    const text = JSON.stringify(value);
    return text === undefined ? 'null' : text;
  } catch {
    return 'null';
  }
};

function modelParamsJson(text) {
  const source = String(text ?? '');
  if (source.trim() === '') return jsonText({});
  try {
    return jsonText(JSON.parse(source));
  } catch {
    return jsonText(source);
  }
}

// `ctx`: { scenarioId, scenarioName, prompt, placeholderValues, modelParameters, providers, now (Date) }.
export function exportSession(ctx) {
  return {
    sessionId: ctx.scenarioId || `session-${ctx.now.getTime()}`,
    scenarioName: ctx.scenarioName || 'untitled-scenario',
  };
}

export function exportRows(jobs, options, ctx) {
  const { sessionId, scenarioName } = exportSession(ctx);
  const timestamp = ctx.now.toISOString();
  const compiled = fillPlaceholders(ctx.prompt, ctx.placeholderValues);
  const params = options.includeModelParams ? modelParamsJson(ctx.modelParameters) : null;
  return jobs.map((job, i) => {
    const row = {
      session_id: sessionId,
      scenario_name: scenarioName,
      run_id: `run_${String(i + 1).padStart(3, '0')}`,
      timestamp,
      provider_id: job.providerId,
      model_id: job.modelId,
      model_label: modelKeyLabel(job.key, ctx.providers),
      status: job.status,
      latency_ms: typeof job.latencyMs === 'number' ? job.latencyMs : null,
      output_text: job.outputText ?? '',
      error: job.error ?? '',
      output_asset_count: Array.isArray(job.outputAssets) ? job.outputAssets.length : 0,
    };
    if (options.includePrompts) {
      row.prompt_template = ctx.prompt;
      row.prompt_compiled = compiled;
    }
    if (options.includeModelParams) row.model_params_json = params;
    if (options.includeRawOutput) {
      row.raw_output_json = jsonText({
        outputText: job.outputText ?? '', error: job.error ?? null, assets: job.outputAssets || [],
      });
    }
    if (options.includeRatings) {
      row.rating_score = null;
      row.rating_label = null;
      row.rating_notes = null;
    }
    return row;
  });
}

export function exportDocument(rows, options, ctx) {
  const { sessionId, scenarioName } = exportSession(ctx);
  return {
    exportVersion: '1.0', exportedAt: ctx.now.toISOString(), sessionId, scenarioName, options: { ...options }, runs: rows,
  };
}

export function summaryRows(jobs, options, ctx) {
  const { sessionId, scenarioName } = exportSession(ctx);
  return [
    ['session_id', sessionId],
    ['scenario_name', scenarioName],
    ['exported_at', ctx.now.toISOString()],
    ['total_runs', jobs.length],
    ['completed_runs', jobs.filter((j) => j.status === 'completed').length],
    ['failed_runs', jobs.filter((j) => j.status === 'failed').length],
    ['include_prompts', options.includePrompts],
    ['include_model_params', options.includeModelParams],
    ['include_raw_output', options.includeRawOutput],
    ['include_ratings', options.includeRatings],
  ].map(([metric, value]) => ({ metric, value }));
}

// The columns of the runs sheet: every row key in the order of first appearance.
export function sheetColumns(rows) {
  const columns = [];
  const seen = new Set();
  for (const row of rows) for (const key of Object.keys(row)) if (!seen.has(key)) { seen.add(key); columns.push(key); }
  return columns;
}

export function slugOf(text) {
  const slug = String(text ?? '').toLowerCase().replace(/[^a-z0-9._-]+/g, '-').replace(/^-+|-+$/g, '').slice(0, 80);
  return slug === '' ? 'session' : slug;
}

const two = (n) => String(n).padStart(2, '0');

export function exportFileName(ctx, format) {
  const { scenarioName } = exportSession(ctx);
  const d = ctx.now;
  const stamp = `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`;
  return `quillory-session-${slugOf(scenarioName)}-${stamp}.${format}`;
}

export function exportedToast(count, format) {
  return `Exported ${count} run(s) as ${String(format).toUpperCase()}.`;
}
