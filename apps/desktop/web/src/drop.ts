// How a path dropped on the window reaches the import dialog.
import type { ImportFlow } from "./front";

const TABLES = ["csv", "json"];
const DOCUMENTS = ["md", "markdown", "txt", "text", "pdf", "docx", "doc", "rtf", "htm", "html", "pages"];

function ending(path: string): string {
  const name = path.split(/[/\\]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

// Any other file is a folder of one, so it reaches the ordinary file-card import.
export function classifyDrop(path: string, isFolder: boolean): ImportFlow {
  const end = isFolder ? "" : ending(path);
  if (TABLES.includes(end)) return { path, source: "structured", intent: "candidates" };
  if (DOCUMENTS.includes(end)) return { path, source: "document", intent: "document" };
  return { path, source: "folder", intent: "candidates" };
}
