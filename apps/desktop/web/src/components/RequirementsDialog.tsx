// The requirements dialog, over any screen.
// Mounted by the frame; draws nothing until it is built.
export function RequirementsDialog() {
  return null;
}
