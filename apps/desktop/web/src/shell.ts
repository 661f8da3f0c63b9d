// The window's services as the page sees them. The program inserts its bridge as
// `window.__PARIMONDE__` before the page's own script runs; tests put a stand-in there.

export type Unlisten = () => void;

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: FileFilter[];
  defaultPath?: string;
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

// A drop of files onto the window; other kinds of drag event carry no paths.
export interface DragDrop {
  type: "enter" | "over" | "drop" | "leave";
  paths: string[];
}

export interface Bridge {
  // Answers the command's JSON answer or rejects with the core's Refusal.
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  // Answers the shell service's answer or rejects with its Refusal.
  service(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  assetUrl(path: string): string;
  // The same file's address for the media players, which cannot read the asset scheme.
  mediaUrl(path: string): string;
}

declare global {
  interface Window {
    __PARIMONDE__?: Bridge;
  }
}

function bridge(): Bridge {
  const b = window.__PARIMONDE__;
  if (!b) throw new Error("the window's bridge is missing");
  return b;
}

// What a refusal means, beside its sentence.
export type Code =
  | "not_found"
  | "invalid_argument"
  | "failed_precondition"
  | "unavailable"
  | "cancelled"
  | "internal";

// How the core refuses: the code, and the sentence shown unchanged.
export interface Refusal {
  code: Code;
  sentence: string;
}

function isRefusal(error: unknown): error is Refusal {
  return typeof error === "object" && error !== null && typeof (error as Refusal).sentence === "string";
}

// The code of a refusal; none for anything else that went wrong.
export function codeOf(error: unknown): Code | null {
  return isRefusal(error) ? error.code : null;
}

// A refusal is shown as its sentence; anything else as its text.
export function sentence(error: unknown): string {
  if (isRefusal(error)) return error.sentence;
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(command, args) as Promise<T>;
}

export function listen<T>(event: string, handler: (payload: T) => void): Unlisten {
  return bridge().listen(event, handler as (payload: unknown) => void);
}

export function assetUrl(path: string): string {
  return bridge().assetUrl(path);
}

export function mediaUrl(path: string): string {
  return bridge().mediaUrl(path);
}

export const dialogs = {
  open: (options: OpenOptions = {}) =>
    bridge().service("open_dialog", { ...options }) as Promise<string | string[] | null>,
  save: (options: SaveOptions = {}) =>
    bridge().service("save_dialog", { ...options }) as Promise<string | null>,
  message: (message: string, options: MessageOptions = {}) =>
    bridge().service("message_dialog", { message, ...options }) as Promise<null>,
  confirm: (message: string, options: MessageOptions = {}) =>
    bridge().service("confirm_dialog", { message, ...options }) as Promise<boolean>,
};

export const windowing = {
  setTitle: (title: string) => bridge().service("set_title", { title }) as Promise<null>,
  startDragging: () => bridge().service("start_dragging") as Promise<null>,
};

export function onDragDrop(handler: (event: DragDrop) => void): Unlisten {
  return listen<DragDrop>("drag_drop", handler);
}

// The user's documents folder, where a save dialog proposes its file; null when the
// platform names none or cannot be asked.
export async function documentsFolder(): Promise<string | null> {
  try {
    return (await bridge().service("documents_dir")) as string | null;
  } catch {
    return null;
  }
}
