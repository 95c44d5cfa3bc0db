import { lazy } from 'react';
import { loadParamsTab } from '../prompt/PromptEditor.jsx';

// Dialogs the first frame does not show are not part of it: their modules (in the deferred chunk) are fetched
// once the studio has been drawn, so a first open does not wait, and each mounts when it is first
// opened and stays mounted from then on.
const loadProviderDialog = () => import('../providers/ProviderDialog.jsx');
const loadSavedModelDialog = () => import('../providers/SavedModelDialog.jsx');
const loadCellResultDialog = () => import('../run/CellResultDialog.jsx');
const loadSaveScenarioDialog = () => import('../scenarios/SaveScenarioDialog.jsx');
const loadCompareDialog = () => import('../compare/CompareDialog.jsx');
const loadExportDialog = () => import('../compare/ExportDialog.jsx');
export const ProviderDialog = lazy(loadProviderDialog);
export const SavedModelDialog = lazy(loadSavedModelDialog);
export const CellResultDialog = lazy(loadCellResultDialog);
export const SaveScenarioDialog = lazy(loadSaveScenarioDialog);
export const CompareDialog = lazy(loadCompareDialog);
export const ExportDialog = lazy(loadExportDialog);

// The assistant dialogs and their sign-in prompt, loaded the same way.
export const ASSISTANT_DIALOG_LOADERS = {
  compose: () => import('../assistant/ComposeDialog.jsx'),
  optimize: () => import('../assistant/OptimizeDialog.jsx'),
  coach: () => import('../assistant/CoachDialog.jsx'),
  translate: () => import('../assistant/TranslateDialog.jsx'),
  variations: () => import('../assistant/VariationsDialog.jsx'),
};
const loadSignInPrompt = () => import('../assistant/SignInPrompt.jsx');
export const AssistantDialogComponents = Object.fromEntries(
  Object.entries(ASSISTANT_DIALOG_LOADERS).map(([id, load]) => [id, lazy(load)]),
);
export const SignInPrompt = lazy(loadSignInPrompt);

export function preloadAssistantDialogs() {
  for (const load of [...Object.values(ASSISTANT_DIALOG_LOADERS), loadSignInPrompt]) load().catch(() => {});
}

export function preloadDialogs() {
  for (const load of [loadProviderDialog, loadSavedModelDialog, loadCellResultDialog, loadSaveScenarioDialog,
    loadCompareDialog, loadExportDialog, loadParamsTab]) load().catch(() => {});
}
