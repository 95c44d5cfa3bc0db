import { useCallback, useEffect, useRef } from 'react';
import { errorText } from '../bridge/index.js';
import { slotHasPath } from '../models/files.js';
import { pickSlotFiles, readLocalFile } from './attachments.js';
import { useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';

// The media inputs: chosen paths and the files read into memory, per upload slot of the selection.
export default function useAttachments(slots) {
  const store = useStudioStore();
  const toast = useToast();
  const { actions } = store;

  // Files of a slot that went away leave memory; their paths stay for when the slot comes back.
  const slotKey = slots.map((s) => s.fieldName).join(',');
  const slotsRef = useRef(slots);
  useEffect(() => {
    slotsRef.current = slots;
  });
  useEffect(() => {
    actions.slotsChanged(slotsRef.current);
  }, [slotKey, actions]);

  // A later choice or a clear of the same slot wins over a read that is still under way.
  const choiceTokens = useRef({});
  const nextChoice = useCallback((field) => {
    choiceTokens.current[field] = (choiceTokens.current[field] || 0) + 1;
    return choiceTokens.current[field];
  }, []);

  const chooseSlotFile = useCallback(async (slot) => {
    const field = slot.fieldName;
    try {
      const picked = await pickSlotFiles(slot);
      if (picked === null || picked === undefined) return;
      const token = nextChoice(field);
      const isCurrent = () => choiceTokens.current[field] === token;
      if (Array.isArray(picked) && picked.length === 0) {
        actions.slotFileCleared(field);
        return;
      }
      actions.slotFileChosen({ field, picked });
      const read = Array.isArray(picked) ? await Promise.all(picked.map(readLocalFile)) : await readLocalFile(picked);
      if (isCurrent()) actions.slotFileRead({ field, file: read });
    } catch (error) {
      toast.show('error', 'Files', errorText(error));
    }
  }, [actions, nextChoice, toast]);

  const clearSlotFile = useCallback((field) => {
    nextChoice(field);
    actions.slotFileCleared(field);
  }, [actions, nextChoice]);

  // Run step 1: reads the chosen paths of the current slots that have no file in memory.
  // Gives the files map to use, or throws { slot, error } for the first slot that cannot be read.
  const ensureSlotFiles = useCallback(async (runSlots, paths) => {
    let files = store.getState().attachmentFiles;
    for (const slot of runSlots) {
      const path = paths[slot.fieldName];
      const held = files[slot.fieldName];
      if (!slotHasPath(path) || (held !== undefined && held !== null)) continue;
      let read;
      try {
        read = Array.isArray(path) ? await Promise.all(path.map(readLocalFile)) : await readLocalFile(path);
      } catch (error) {
        throw { slot, error: errorText(error) };
      }
      files = { ...files, [slot.fieldName]: read };
      actions.slotFileRead({ field: slot.fieldName, file: read });
    }
    return files;
  }, [actions, store]);

  return { chooseSlotFile, clearSlotFile, ensureSlotFiles };
}
