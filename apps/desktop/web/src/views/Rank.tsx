// The ranking screen (tab "rank"), with the evidence layers inside it.
// Mounted by the frame; draws nothing until it is built.
export function Rank() {
  return null;
}
