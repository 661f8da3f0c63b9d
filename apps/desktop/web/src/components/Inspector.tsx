// The media inspector, over any screen (see front.ts: inspecting).
// Mounted by the frame; draws nothing until it is built.
export function Inspector() {
  return null;
}
