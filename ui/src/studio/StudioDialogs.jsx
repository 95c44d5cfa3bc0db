import { memo, useCallback } from 'react';
import { useStudio, useStudioStore } from '../shared/actionStore.jsx';
import { useStore } from '../shared/valueStore.js';
import { CompareDialog, ExportDialog, ProviderDialog, SaveScenarioDialog, SavedModelDialog } from './lazyDialogs.js';
import OnFirstOpen from './OnFirstOpen.jsx';

// The scenario save form: a key typed into it re-renders this dialog only, not the compare view or the export.
const SaveScenarioHost = memo(function SaveScenarioHost({ onSave }) {
  const store = useStudioStore();
  const saveOpen = useStudio((s) => s.saveDialogOpen);
  const form = useStudio((s) => s.saveForm);
  const promptBlank = useStudio((s) => s.editor.prompt.trim() === '');
  const onFormChange = useCallback((patch) => store.actions.saveFormEdited(patch), [store]);
  const hideSave = useCallback(() => store.actions.saveDialogClosed(), [store]);
  // A press that reaches the dialog while it closes after a save would save again, into the scenario just made.
  const saveFromDialog = useCallback(() => {
    if (store.getState().saveDialogOpen) onSave();
  }, [onSave, store]);
  return (
    <OnFirstOpen open={saveOpen}>
      {(mounted) => (
        <SaveScenarioDialog
          visible={mounted && saveOpen}
          form={form}
          promptBlank={promptBlank}
          onChange={onFormChange}
          onSave={saveFromDialog}
          onHide={hideSave}
        />
      )}
    </OnFirstOpen>
  );
});

const ExportHost = memo(function ExportHost({ jobsStore, onExport }) {
  const store = useStudioStore();
  const exportOpen = useStudio((s) => s.exportOpen);
  const exportFormat = useStudio((s) => s.exportFormat);
  const exportOptions = useStudio((s) => s.exportOptions);
  const exporting = useStudio((s) => s.exporting);
  const hideExport = useCallback(() => store.actions.exportClosed(), [store]);
  const onFormat = useCallback((value) => store.actions.exportFormatChosen(value), [store]);
  const onOption = useCallback((key, value) => store.actions.exportOptionSet({ key, value }), [store]);
  return (
    <OnFirstOpen open={exportOpen}>
      {(mounted) => (
        <ExportDialog
          visible={mounted && exportOpen}
          format={exportFormat}
          options={exportOptions}
          exporting={exporting}
          jobsStore={jobsStore}
          onFormat={onFormat}
          onOption={onOption}
          onExport={onExport}
          onHide={hideExport}
        />
      )}
    </OnFirstOpen>
  );
});

// The scenario save form, the compare view and the export: each mounts on its first open.
export const StudioScenarioDialogs = memo(function StudioScenarioDialogs({
  jobsStore, labelOf, compareOpen, onCloseCompare, onSave, onExport,
}) {
  return (
    <>
      <SaveScenarioHost onSave={onSave} />
      <OnFirstOpen open={compareOpen}>
        {(mounted) => (
          <CompareDialog visible={mounted && compareOpen} jobsStore={jobsStore} modelLabel={labelOf} onHide={onCloseCompare} />
        )}
      </OnFirstOpen>
      <ExportHost jobsStore={jobsStore} onExport={onExport} />
    </>
  );
});

// The provider dialog reads its form from the hook's store, so a key re-renders the dialog alone.
function ProviderDialogHost({ providerDialog, kinds }) {
  const form = useStore(providerDialog.formStore);
  return (
    <OnFirstOpen open={providerDialog.visible}>
      {(mounted) => (
        <ProviderDialog
          visible={mounted && providerDialog.visible}
          form={form}
          kinds={kinds}
          saving={providerDialog.saving}
          onKindChange={providerDialog.changeKind}
          onChange={providerDialog.change}
          onSave={providerDialog.save}
          onHide={providerDialog.hide}
        />
      )}
    </OnFirstOpen>
  );
}

// The providers and saved-models dialogs, each mounted on its first open; `providerDialog` and `modelDialog`
// are their hooks (useProviderDialog, useSavedModelDialog).
export function StudioListDialogs({ providerDialog, modelDialog, kinds, providers }) {
  return (
    <>
      <ProviderDialogHost providerDialog={providerDialog} kinds={kinds} />
      <OnFirstOpen open={modelDialog.visible}>
        {(mounted) => (
          <SavedModelDialog
            visible={mounted && modelDialog.visible}
            editing={modelDialog.editing}
            form={modelDialog.form}
            providers={providers}
            catalog={modelDialog.catalog}
            options={modelDialog.options}
            saving={modelDialog.saving}
            onProviderChange={modelDialog.changeProvider}
            onChange={modelDialog.change}
            onSave={modelDialog.save}
            onHide={modelDialog.hide}
          />
        )}
      </OnFirstOpen>
    </>
  );
}
