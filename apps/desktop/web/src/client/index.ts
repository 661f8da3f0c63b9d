// The command client: the only road from the page to the core, in groups named by role.
export { api } from "./api";
export { instance } from "./instance";
export { notices } from "./awaiting";
export type { Notices, NoticeEntry } from "./awaiting";
export type { FolderPreview } from "./api";
