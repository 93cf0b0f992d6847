// How every settings store saves a change as it is made, so that the last
// press wins whatever order the back end would answer in: changes go one
// after another, in the order they were made; a change made while another
// is on its way waits, and a newer change of the same settings takes the
// place of the one still waiting. A setting reads busy from its change until
// its newest change is answered, and its control stays enabled meanwhile (a
// disabled control would lose the keyboard's focus).

// What one sent change came to.
export type SaveResult<A> = { ok: true; value: A } | { ok: false; refusal: string };

export interface SaveAnswer<K, P, A> {
  patch: P;
  keys: K[];
  result: SaveResult<A>;
  // The change's settings that no newer change waits for: their answer is
  // final for now.
  settled: K[];
  // Nothing else is on its way or waits: the store may show what is saved.
  last: boolean;
}

interface Waiting<K, P> {
  patch: P;
  keys: K[];
  // The callers waiting for its answer: its own, and those of the older
  // changes it took the place of.
  answered: ((taken: boolean) => void)[];
}

function sameKeys<K>(a: K[], b: K[]): boolean {
  return a.length === b.length && a.every((key) => b.includes(key));
}

export class SettingSaves<K extends string, P, A> {
  // The settings whose change is on its way or waits to go.
  saving = $state<Partial<Record<K, boolean>>>({});

  // Changes made while another was on its way, oldest first.
  private waiting: Waiting<K, P>[] = [];
  private sending = false;

  // `send` carries a patch to the back end and gives its answer, or throws
  // the refusal; `answered` hears of each answer before its callers do.
  constructor(
    private readonly send: (patch: P) => Promise<A>,
    private readonly answered: (answer: SaveAnswer<K, P, A>) => void,
    private readonly refusalOf: (error: unknown) => string,
  ) {}

  // Saves a change of the settings `keys` name. Resolves true when it, or
  // the newer change that took its place, was taken.
  change(keys: K[], patch: P): Promise<boolean> {
    this.mark(keys, true);
    return new Promise((answered) => {
      const waiting = this.waiting.find((queued) => sameKeys(queued.keys, keys));
      if (waiting) {
        waiting.patch = patch;
        waiting.answered.push(answered);
      } else {
        this.waiting.push({ patch, keys, answered: [answered] });
      }
      void this.sendWaiting();
    });
  }

  // The newest change of `key` that waits to go, if one does.
  waitingPatch(key: K): P | undefined {
    return this.waiting.filter((queued) => queued.keys.includes(key)).at(-1)?.patch;
  }

  private async sendWaiting(): Promise<void> {
    if (this.sending) return;
    this.sending = true;
    try {
      for (let next = this.waiting.shift(); next; next = this.waiting.shift()) await this.sendOne(next);
    } finally {
      this.sending = false;
    }
  }

  private async sendOne(change: Waiting<K, P>): Promise<void> {
    let result: SaveResult<A>;
    try {
      result = { ok: true, value: await this.send(change.patch) };
    } catch (error) {
      result = { ok: false, refusal: this.refusalOf(error) };
    }
    const settled = change.keys.filter((key) => !this.waiting.some((queued) => queued.keys.includes(key)));
    this.mark(settled, false);
    this.answered({ patch: change.patch, keys: change.keys, result, settled, last: this.waiting.length === 0 });
    for (const answered of change.answered) answered(result.ok);
  }

  private mark(keys: K[], saving: boolean): void {
    if (keys.length === 0) return;
    const marks = { ...this.saving };
    for (const key of keys) marks[key] = saving;
    this.saving = marks;
  }
}

// A store whose every answer is the whole settings view, with a refusal's
// sentence kept beside the field it came from.
export interface WholeViewStore<K extends string, V> {
  view: V | null;
  errors: Partial<Record<K, string>>;
}

// Shows such a store's answers: the view is the newest answer once nothing
// else waits to go, so a control keeps what the person chose last meanwhile.
// After a refusal it is a copy down to the nested records, so every control
// reads it anew and one the person moved shows the saved value again.
export class SettledView<V> {
  private newest: V | null = null;
  private refused = false;

  take<K extends string, P>(answer: SaveAnswer<K, P, V>, store: WholeViewStore<K, V>): void {
    const { result, settled } = answer;
    if (result.ok) this.newest = result.value;
    else {
      this.refused = true;
      // A field with a newer change waiting hears that one's answer.
      const errors = { ...store.errors };
      for (const key of settled) errors[key] = result.refusal;
      store.errors = errors;
    }
    if (!answer.last) return;
    const view = this.newest ?? store.view;
    const refused = this.refused;
    this.newest = null;
    this.refused = false;
    if (view) store.view = refused ? structuredClone(view) : view;
  }
}
