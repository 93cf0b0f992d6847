// Which field of the agent form a refusal of the back end is about, so its
// sentence shows beside that field; what names no field (the settings file
// could not be written, an argument not understood) shows under the form.
export type ProfileField = 'name' | 'model' | 'effort' | 'workdir' | 'apiKey' | 'form';

// Beginnings of the profile rules' sentences, by field.
const BEGINNINGS: [field: ProfileField, start: string][] = [
  ['name', 'An agent needs a name.'],
  ['name', 'That agent name is not usable.'],
  ['name', 'Another agent has this name'],
  ['model', 'The model id '],
  ['model', 'A model id '],
  ['effort', 'An effort level '],
  ['workdir', 'The working folder '],
  ['apiKey', 'Only an API agent uses a key.'],
  ['apiKey', 'Could not store the secret'],
  ['apiKey', 'A secret name may use only'],
];

// "{name} is set to the model {model}, which agent runs do not use. …"
const REFUSED_MODEL = ', which agent runs do not use.';

export function fieldOf(sentence: string): ProfileField {
  if (sentence.includes(REFUSED_MODEL)) return 'model';
  return BEGINNINGS.find(([, start]) => sentence.startsWith(start))?.[0] ?? 'form';
}
