// The goal selector in the frame's bottom bar.
// Mounted by the frame; draws nothing until it is built.
export function GoalControl() {
  return null;
}
