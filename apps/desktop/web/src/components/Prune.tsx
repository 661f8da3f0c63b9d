// The prune of proposed candidates (see front.ts: proposal).
// Mounted by the frame; draws nothing until it is built.
export function Prune() {
  return null;
}
