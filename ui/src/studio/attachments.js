import { invoke, openFileDialog } from '../bridge/index.js';
import { dialogOptionsFor, makeFile } from '../models/files.js';

// A chosen file read into memory through the shell; fails with the command's error text.
export async function readLocalFile(path) {
  const bytes = await invoke('read_file_bytes', { path });
  return makeFile(path, Array.isArray(bytes) ? bytes : []);
}

// The open-file dialog for one upload slot: null when cancelled, else a path or a list of paths.
export function pickSlotFiles(slot) {
  return openFileDialog(dialogOptionsFor(slot));
}
