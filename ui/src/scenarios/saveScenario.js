// Saving the studio as a scenario, its steps in the order they run. The studio's state, the run's jobs and
// the bridge come in through `io`, so the whole save can be followed here and tested without a page.
import { errorText } from '../bridge/index.js';
import { messageOf } from './messageOf.js';
import { saveRunOutputs } from './outputStore.js';
import { buildStudioState, parseParametersForSave, parseTags, scenarioSaveName } from './studioState.js';

/*
 * io: state()               the studio store's state at this moment
 *     jobs()                the run's jobs;  labelOf(key)  a model key's label
 *     invoke(cmd, args)     the bridge call;  carriesBytes()  see carriesBytes in bridge/
 *     now()  a Date;  newId()  a fresh UUID
 *     show(severity, summary, detail)   the studio's toast
 *     saved({ id, name })   the store takes the saved scenario as the loaded one (and hides the dialog)
 *     reload()              reloads the scenarios list, waited for
 *     busy                  { current }: true while a save runs; a second save then does nothing
 */
export async function saveScenario(io) {
  const state = io.state();
  // 1. Nothing to save without a prompt.
  if (state.editor.prompt.trim() === '') {
    io.show('warn', 'Scenario', 'Enter a prompt before saving.');
    return;
  }
  if (io.busy.current) return;
  io.busy.current = true;
  try {
    await saveSteps(io, state);
  } finally {
    io.busy.current = false;
  }
}

async function saveSteps(io, state) {
  // 2. Updating the loaded scenario, or a new one; its name.
  const updating = !!state.loadedScenarioId;
  const name = scenarioSaveName(state.saveForm.name, state.editor.prompt, updating, io.now());

  // 3. The parameters, parsed before anything is written.
  let parameters;
  try {
    parameters = parseParametersForSave(state.modelParameters);
  } catch {
    io.show('error', 'Scenario', 'Invalid model JSON.');
    return;
  }

  // 4. The id, made before any file is written: it names the scenario's output folder.
  const scenarioId = updating ? state.loadedScenarioId : io.newId();

  // 5. The run's media outputs into that folder; without them the scenario is saved with no snapshot.
  const snapshot = await writeOutputs(io, scenarioId);

  // 6. The studio state, as the studio stands now that the files are written.
  const latest = io.state();
  const description = latest.saveForm.description.trim();
  const input = {
    name,
    description: description === '' ? null : description,
    tags: parseTags(latest.saveForm.tags),
    studioState: buildStudioState(latest, parameters, snapshot),
    scenarioId,
  };

  // 7. The record; 9. a refusal leaves the dialog as it was (the files written stay).
  let record;
  try {
    record = await io.invoke('scenarios_save', { input });
  } catch (error) {
    io.show('error', 'Scenario', errorText(error));
    return;
  }

  // 8. The saved scenario is the loaded one; the list is read again before the toast.
  io.saved({ id: record.scenario_id, name: record.name });
  await io.reload();
  io.show('success', 'Scenario', updating ? 'Scenario updated.' : 'Scenario saved.');
}

// The lastRunSnapshot of the run's jobs, or null; outputs left out, or a failure as a whole, are warned of.
async function writeOutputs(io, scenarioId) {
  try {
    const { snapshot, failed } = await saveRunOutputs(scenarioId, io.jobs(), io.labelOf,
      { invoke: io.invoke, carriesBytes: io.carriesBytes(), now: io.now });
    if (failed > 0) {
      io.show('warn', 'Output files', `${failed} output(s) could not be saved to disk and were left out of the scenario.`);
    }
    return snapshot;
  } catch (error) {
    const message = messageOf(error);
    io.show('warn', 'Output files', message
      ? `Could not save all outputs to disk: ${message}` : 'Could not save some outputs to disk.');
    return null;
  }
}
