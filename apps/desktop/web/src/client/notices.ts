// The notices of the document generated with the build, as the Notices screen reads them.
import { invoke } from "../shell";

// The notices owed to the authors of the software the program is built from.
export interface NoticeEntry {
  name: string;
  version?: string;
  licence?: string | null;
  copyright?: string[] | string;
  url?: string | null;
  gate?: string | null;
  verdict?: string;
  how?: string;
  kind?: string;
}

export interface Notices {
  concerns: NoticeEntry[];
  models: NoticeEntry[];
  // The packages linked into the program, and those built into the page.
  debian?: NoticeEntry[];
  npm?: NoticeEntry[];
  texts: Record<string, string>;
  unbundled: string[];
  [member: string]: unknown;
}

export const notices = {
  read: () => invoke<Notices>("third_party_notices"),
};
