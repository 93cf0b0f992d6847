// What every setting's row is given: its label, the id of the control the
// label names, a line saying what it does, and the sentence of a refused
// change.
export type SettingRowProps = { label: string; id: string; hint?: string; error?: string | null };
