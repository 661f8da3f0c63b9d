// The cards screen (tab "cards").
// Mounted by the frame; draws nothing until it is built.
export function Cards() {
  return null;
}
