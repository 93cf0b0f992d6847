// A pressed key combination as the dictation shortcut's text ("Ctrl+Alt+KeyK"),
// and the modifiers held so far in the platform's own words. The back end
// reads, checks and names the chord; this only says which keys were down.

// The modifiers in the order chords are written, each with the words the
// platforms show it by.
const MODIFIERS = [
  { text: 'Ctrl', held: (event: KeyboardEvent) => event.ctrlKey, linux: 'Control', macos: 'Control' },
  { text: 'Alt', held: (event: KeyboardEvent) => event.altKey, linux: 'Alt', macos: 'Option' },
  { text: 'Shift', held: (event: KeyboardEvent) => event.shiftKey, linux: 'Shift', macos: 'Shift' },
  { text: 'Super', held: (event: KeyboardEvent) => event.metaKey, linux: 'Super', macos: 'Cmd' },
] as const;

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'AltGraph', 'Shift', 'Meta', 'OS', 'Super', 'Hyper']);

function isModifierKey(event: KeyboardEvent): boolean {
  return MODIFIER_KEYS.has(event.key);
}

// The key's name as chords spell it. The physical key (`code`) is used so
// that Shift or a keyboard layout does not change which key it is; codes
// such as "KeyK", "Digit7", "F13", "Space" or "Slash" are names the back end
// reads. Other keys keep their code, and the back end says it cannot use them.
function keyName(event: KeyboardEvent): string {
  if (event.code) return event.code.replace(/^Numpad(\d)$/, 'Digit$1');
  if (event.key === ' ') return 'Space';
  return event.key.length === 1 ? event.key.toUpperCase() : event.key;
}

// The chord of a key press, or null while only modifiers are down.
export function chordOf(event: KeyboardEvent): string | null {
  if (isModifierKey(event)) return null;
  const held = MODIFIERS.filter((modifier) => modifier.held(event)).map((modifier) => modifier.text);
  return [...held, keyName(event)].join('+');
}

// "Control + Alt + …": what is held while the person builds a chord.
export function heldWords(event: KeyboardEvent, platform: string): string {
  const words = MODIFIERS.filter((modifier) => modifier.held(event)).map((modifier) =>
    platform === 'macos' ? modifier.macos : modifier.linux,
  );
  return words.length === 0 ? '' : `${words.join(' + ')} + …`;
}
