import { useCallback, useEffect, useRef } from 'react';
import { errorText } from '../bridge/index.js';
import { pruneFilesToSlots, slotHasPath } from '../models/files.js';
import { pickSlotFiles, readLocalFile } from './attachments.js';
import { useStudioStore } from './studioStore.jsx';
import { useToast } from '../shared/toast.jsx';

// The media inputs: chosen paths and the files read into memory, per upload slot of the selection.
export default function useAttachments(slots) {
  const store = useStudioStore();
  const toast = useToast();
  const setPaths = useCallback((next) => store.set('attachmentPaths', next), [store]);
  const setFiles = useCallback((next) => store.set('attachmentFiles', next), [store]);

  // Files of a slot that went away leave memory; their paths stay for when the slot comes back.
  const slotKey = slots.map((s) => s.fieldName).join(',');
  const slotsRef = useRef(slots);
  useEffect(() => {
    slotsRef.current = slots;
  });
  useEffect(() => {
    setFiles((files) => pruneFilesToSlots(files, slotsRef.current));
  }, [slotKey, setFiles]);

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
        setPaths(({ [field]: _, ...rest }) => rest);
        setFiles((files) => ({ ...files, [field]: null }));
        return;
      }
      setPaths((paths) => ({ ...paths, [field]: picked }));
      // The earlier choice's files must not outlive a new choice that fails to read.
      setFiles((current) => ({ ...current, [field]: null }));
      const read = Array.isArray(picked) ? await Promise.all(picked.map(readLocalFile)) : await readLocalFile(picked);
      if (isCurrent()) setFiles((current) => ({ ...current, [field]: read }));
    } catch (error) {
      toast.show('error', 'Files', errorText(error));
    }
  }, [nextChoice, setPaths, setFiles, toast]);

  const clearSlotFile = useCallback((field) => {
    nextChoice(field);
    setPaths(({ [field]: _, ...rest }) => rest);
    setFiles((files) => ({ ...files, [field]: null }));
  }, [nextChoice, setPaths, setFiles]);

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
      const field = slot.fieldName;
      setFiles((current) => ({ ...current, [field]: read }));
    }
    return files;
  }, [store, setFiles]);

  return { chooseSlotFile, clearSlotFile, ensureSlotFiles };
}
