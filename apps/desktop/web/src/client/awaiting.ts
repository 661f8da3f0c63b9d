// Client functions of commands whose rows the router does not have yet. They keep the
// same form as the rest of `api`; each moves into its group as its row lands, and the
// router's table test then holds it against that row. Until then a call answers the
// router's "Command … not found" sentence, which the page shows like any refusal.
import { decision } from "../decision";
import { invoke } from "../shell";

const open = () => decision.value;

export const awaiting = {
  derivePreviews: (forDecision = open()) =>
    invoke<number>("derive_previews", { decision: forDecision }),
  appVersion: () => invoke<string>("app_version"),
  openPrivacyPage: () => invoke<null>("open_privacy_page"),
};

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
  core?: NoticeEntry[];
  interface?: NoticeEntry[];
  texts: Record<string, string>;
  unbundled: string[];
  [member: string]: unknown;
}

export const notices = {
  read: () => invoke<Notices>("third_party_notices"),
};
