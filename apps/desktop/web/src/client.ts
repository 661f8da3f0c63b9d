// The command client: one function per command, named by role, with camelCase keys.
import { invoke } from "./shell";

export interface Instance {
  name: string;
  id: string;
}

export const instance = {
  read: () => invoke<Instance>("this_instance"),
  name: (name: string) => invoke<Instance>("name_this_instance", { name }),
};

export interface StructuredPreview {
  fields: string[];
  records: number;
}

export const structured = {
  inspect: (path: string) => invoke<StructuredPreview>("inspect_structured_file", { path }),
};
