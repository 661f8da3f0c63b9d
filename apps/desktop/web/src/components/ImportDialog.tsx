// The import dialog (see front.ts: importFlow).
// Mounted by the frame; draws nothing until it is built.
export function ImportDialog() {
  return null;
}
