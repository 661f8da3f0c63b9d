// The history screen (tab "history"); the frame makes it afresh when the count of direct relations changes.
// Mounted by the frame; draws nothing until it is built.
export function History() {
  return null;
}
