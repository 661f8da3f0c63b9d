// The report of documents the last reading got nothing out of (see state.ts: unread).
// Mounted by the frame; draws nothing until it is built.
export function UnreadReport() {
  return null;
}
