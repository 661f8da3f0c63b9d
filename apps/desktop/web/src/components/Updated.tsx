// The update line above the screen (see state.ts: update).
// Mounted by the frame; draws nothing until it is built.
export function Updated() {
  return null;
}
