import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../bridge/index.js';
import {
  GROUP_WARNING, buildSavedModelMap, falHints as falHintsOf, mergeCapabilities, modelCapabilities, replaceKey,
  savedModelRows, selectedSavedModels, toggleSelection, uploadSlotsFor, visibleModelRows,
} from '../models/selection.js';
import { pruneFilesToSlots, slotHasPath } from '../models/files.js';
import { pickSlotFiles, readLocalFile } from './attachments.js';

// Saved-model selection and the media inputs it offers.
export default function useSelection({ providers, savedModels, setActiveResultKey, toast }) {
  const [selectedModels, setSelectedModels] = useState([]);
  const [modelSearch, setModelSearch] = useState('');
  const [attachmentPaths, setAttachmentPaths] = useState({});
  const [attachmentFiles, setAttachmentFiles] = useState({});
  const filesRef = useRef(attachmentFiles);
  filesRef.current = attachmentFiles;

  const savedModelMap = useMemo(() => buildSavedModelMap(savedModels), [savedModels]);
  const rows = useMemo(() => savedModelRows(savedModels, providers, modelSearch), [savedModels, providers, modelSearch]);
  const visibleRows = useMemo(
    () => visibleModelRows(rows, selectedModels, savedModelMap), [rows, selectedModels, savedModelMap]);
  const slots = useMemo(() => {
    const caps = mergeCapabilities(selectedSavedModels(selectedModels, savedModelMap).map(modelCapabilities));
    return uploadSlotsFor(caps);
  }, [selectedModels, savedModelMap]);
  const slotKey = slots.map((s) => s.fieldName).join(',');
  const falHints = useMemo(
    () => falHintsOf(selectedModels, savedModelMap, providers), [selectedModels, savedModelMap, providers]);

  // Files of a slot that went away leave memory; their paths stay for when the slot comes back.
  useEffect(() => {
    setAttachmentFiles((files) => pruneFilesToSlots(files, slots));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [slotKey]);

  const selectedRef = useRef(selectedModels);
  selectedRef.current = selectedModels;

  const toggleModel = useCallback((key) => {
    const result = toggleSelection(selectedRef.current, key, savedModelMap);
    if (result.refused) {
      toast.show('warn', 'Models', GROUP_WARNING);
    } else {
      selectedRef.current = result.selected;
      setSelectedModels(result.selected);
    }
    setActiveResultKey((active) => (active ? active : key));
  }, [savedModelMap, setActiveResultKey, toast]);

  const replaceSelectedKey = useCallback((oldKey, newKey) => {
    setSelectedModels((current) => replaceKey(current, oldKey, newKey));
  }, []);
  const dropSelectedKey = useCallback((key) => {
    setSelectedModels((current) => current.filter((k) => k !== key));
  }, []);

  // A later choice or a clear of the same slot wins over a read that is still under way.
  const choiceTokens = useRef({});
  const nextChoice = (field) => {
    choiceTokens.current[field] = (choiceTokens.current[field] || 0) + 1;
    return choiceTokens.current[field];
  };

  const chooseSlotFile = useCallback(async (slot) => {
    const field = slot.fieldName;
    try {
      const picked = await pickSlotFiles(slot);
      if (picked === null || picked === undefined) return;
      const token = nextChoice(field);
      const isCurrent = () => choiceTokens.current[field] === token;
      if (Array.isArray(picked) && picked.length === 0) {
        setAttachmentPaths(({ [field]: _, ...rest }) => rest);
        setAttachmentFiles((files) => ({ ...files, [field]: null }));
        return;
      }
      setAttachmentPaths((paths) => ({ ...paths, [field]: picked }));
      // The earlier choice's files must not outlive a new choice that fails to read.
      setAttachmentFiles((current) => ({ ...current, [field]: null }));
      const read = Array.isArray(picked) ? await Promise.all(picked.map(readLocalFile)) : await readLocalFile(picked);
      if (isCurrent()) setAttachmentFiles((current) => ({ ...current, [field]: read }));
    } catch (error) {
      toast.show('error', 'Files', errorText(error));
    }
  }, [toast]);

  const clearSlotFile = useCallback((field) => {
    nextChoice(field);
    setAttachmentPaths(({ [field]: _, ...rest }) => rest);
    setAttachmentFiles((files) => ({ ...files, [field]: null }));
  }, []);

  // Run step 1: reads the chosen paths of the current slots that have no file in memory.
  // Gives the files map to use, or throws { slot, error } for the first slot that cannot be read.
  const ensureSlotFiles = useCallback(async (runSlots, paths) => {
    let files = filesRef.current;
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
      setAttachmentFiles((current) => ({ ...current, [field]: read }));
    }
    return files;
  }, []);

  return {
    selectedModels, setSelectedModels, modelSearch, setModelSearch, attachmentPaths, setAttachmentPaths,
    attachmentFiles, setAttachmentFiles, savedModelMap, rows, visibleRows, slots, falHints,
    toggleModel, replaceSelectedKey, dropSelectedKey, chooseSlotFile, clearSlotFile, ensureSlotFiles,
  };
}
