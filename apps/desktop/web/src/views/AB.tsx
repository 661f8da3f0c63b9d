// The A/B screen (tab "ab").
// Mounted by the frame; draws nothing until it is built.
export function AB() {
  return null;
}
