// Hosting and joining (tab "connect").
// Mounted by the frame; draws nothing until it is built.
export function Connect() {
  return null;
}
