// `instance`: this installation's name. Both callers trim the name before sending it.
import { invoke } from "../shell";
import type { Instance } from "../types";

export const instance = {
  read: () => invoke<Instance>("this_instance"),
  name: (name: string) => invoke<Instance>("name_this_instance", { name }),
};
