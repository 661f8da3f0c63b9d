// Client functions of commands whose rows the router does not have yet. They keep the
// same form as the rest of `api`; each moves into its group as its row lands, and the
// router's table test then holds it against that row. Until then a call answers the
// router's "Command … not found" sentence, which the page shows like any refusal.
export const awaiting = {};
