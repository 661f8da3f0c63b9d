// The command client: the only road from the page to the core, in groups named by role.
export { api } from "./api";
export { instance } from "./instance";
export { notices } from "./notices";
export type { Notices, NoticeEntry } from "./notices";
export type { FolderPreview } from "./api";
