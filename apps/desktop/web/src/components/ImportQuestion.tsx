// The import question for a folder (see state.ts: importQuestion).
// Mounted by the frame; draws nothing until it is built.
export function ImportQuestion() {
  return null;
}
