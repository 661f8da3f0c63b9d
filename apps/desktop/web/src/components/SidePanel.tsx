// The side panel on the right: documents and corpus (see state.ts: asideOpen, asideTab).
// Mounted by the frame; draws nothing until it is built.
export function SidePanel() {
  return null;
}
