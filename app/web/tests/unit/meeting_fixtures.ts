// A meeting's page record as `get_meeting` answers it, a media element that
// plays by the test's clock, and a layout the DOM runner lacks (a sized
// transcript, so the virtual list shows turns).
import type { MeetingDetail, Turn, Word } from '../../src/bridge/types/meeting';
import type { SpeakerRef } from '../../src/bridge/types/meetings';
import type { Frames, Media } from '../../src/stores/player.svelte';

export const MEETING_ID = '01JCMEETING000000000000000A';
export const MIX = `/data/meetings/${MEETING_ID}/mix.flac`;

export const SPEAKERS: SpeakerRef[] = [
  { key: 'you', name: 'You', colorIdx: 0, personId: 'P1', state: 'owner', isOwner: true },
  { key: 'sys:1', name: 'Speaker 2', colorIdx: null, state: 'unknown' },
];

// `count` turns of `wordsEach` words, one second a word, the speakers in
// turn; turn n starts at n × wordsEach seconds.
export function transcript(count: number, wordsEach = 3): { turns: Turn[]; words: Word[] } {
  const turns: Turn[] = [];
  const words: Word[] = [];
  for (let n = 0; n < count; n++) {
    const startMs = n * wordsEach * 1000;
    const texts = Array.from({ length: wordsEach }, (_, w) => `w${n}_${w}`);
    const trackKind = n % 2 === 0 ? 'mic' : 'system';
    const speakerKey = n % 2 === 0 ? 'you' : 'sys:1';
    turns.push({ id: `T${n}`, trackKind, speakerKey, startMs, endMs: startMs + wordsEach * 1000 - 100, text: texts.join(' ') });
    texts.forEach((text, w) =>
      words.push({ trackKind, idx: n * wordsEach + w, startMs: startMs + w * 1000, endMs: startMs + w * 1000 + 900, text, conf: 0.9, speakerKey }),
    );
  }
  return { turns, words };
}

export function detail(fields: Partial<MeetingDetail> = {}, meeting: Partial<MeetingDetail['meeting']> = {}): MeetingDetail {
  const { turns, words } = transcript(6);
  return {
    meeting: {
      id: MEETING_ID,
      title: 'Budget review',
      summary: null,
      startedAt: Date.UTC(2026, 9, 27, 14, 30),
      durationMs: 18_000,
      endedAt: Date.UTC(2026, 9, 27, 14, 30, 18),
      source: 'zoom',
      collectionId: null,
      status: 'ready',
      error: null,
      audioToTranscribe: false,
      waitsForRoom: false,
      roomNeeded: null,
      beingDeleted: false,
      speakers: SPEAKERS,
      turns: turns.map(({ speakerKey, startMs, endMs }) => ({ speakerKey: speakerKey ?? 'unknown', startMs, endMs })),
      ...meeting,
    },
    endedAt: null,
    engine: 'onnx',
    error: null,
    tracks: [{ kind: 'mic', path: `/data/meetings/${MEETING_ID}/mic.flac`, sampleRate: 16000, durationMs: 18_000 }],
    mixPath: MIX,
    audioOnServer: false,
    recordingReady: true,
    playableMs: null,
    audioToTranscribe: true,
    words,
    turns,
    speakers: SPEAKERS,
    summaryMd: null,
    summaryAgent: null,
    formatLabel: null,
    ...fields,
  };
}

// A media element whose time moves only when the test says so.
export class FakeMedia extends EventTarget {
  src = '';
  currentTime = 0;
  duration = Number.NaN;
  paused = true;
  muted = false;
  loop = false;
  preload = 'auto';
  playbackRate = 1;
  defaultPlaybackRate = 1;
  refusePlay = false;
  // As the engine has it: an element sounds only once a press played it
  // (muted, it may play whenever). The test says when a press lasts.
  static soundNeedsAPress = false;
  static pressing = false;
  private pressed = false;
  // Tells a pause a moment later, as a real element queues its events.
  pauseLater = false;
  // Where the next play starts, though nothing asked it to move, as an
  // engine's pipeline restarted under the page does.
  startsAt: number | null = null;
  error: { code: number } | null = null;

  // The file read: metadata known, as the element tells once it has read it.
  loadedWith(seconds: number): void {
    this.duration = seconds;
    this.dispatchEvent(new Event('durationchange'));
    this.dispatchEvent(new Event('loadedmetadata'));
  }

  // Plays asked of the element while it looped.
  loopedPlays = 0;

  async play(): Promise<void> {
    if (this.loop) this.loopedPlays++;
    if (this.refusePlay) throw new DOMException('not allowed', 'NotAllowedError');
    if (FakeMedia.pressing) this.pressed = true;
    if (FakeMedia.soundNeedsAPress && !this.muted && !this.pressed)
      throw new DOMException('not allowed without a press', 'NotAllowedError');
    this.paused = false;
    if (this.startsAt !== null) this.currentTime = this.startsAt;
    this.startsAt = null;
    this.dispatchEvent(new Event('play'));
  }

  pause(): void {
    if (this.paused) return;
    this.paused = true;
    if (this.pauseLater) queueMicrotask(() => this.dispatchEvent(new Event('pause')));
    else this.dispatchEvent(new Event('pause'));
  }

  // How many times the element was given a file to read.
  reads = 0;

  // How many of those reads began looping.
  loopedReads = 0;

  // As the element's load() does, the speed goes back to the default.
  load(): void {
    this.playbackRate = this.defaultPlaybackRate;
    if (this.src) this.reads++;
    if (this.src && this.loop) this.loopedReads++;
    if (!this.src) this.dispatchEvent(new Event('emptied'));
    else if (this.readAtOnce !== null) {
      const seconds = this.readAtOnce;
      this.readAtOnce = null;
      queueMicrotask(() => this.loadedWith(seconds));
    }
  }

  // Reads, when loaded, the file `before` read, in as long.
  private readAtOnce: number | null = null;
  readsLike(before: FakeMedia): void {
    if (Number.isFinite(before.duration)) this.readAtOnce = before.duration;
    this.refusePlay = before.refusePlay;
  }

  removeAttribute(name: string): void {
    if (name === 'src') this.src = '';
  }

  // Whether its sound goes out: playing a file, unmuted. Its time may
  // stand meanwhile, as an engine's can after a seek.
  get heard(): boolean {
    return !this.paused && !this.muted && this.src !== '';
  }

  // Playback reached `seconds`.
  reach(seconds: number): void {
    this.currentTime = seconds;
    this.dispatchEvent(new Event('timeupdate'));
  }
}

// Frames the test steps: `step()` runs what waits for the next one.
export class ManualFrames implements Frames {
  private waiting = new Map<number, () => void>();
  private next = 1;
  private clockMs = 0;

  now(): number {
    return this.clockMs;
  }

  request(run: () => void): number {
    this.waiting.set(this.next, run);
    return this.next++;
  }

  cancel(handle: number): void {
    this.waiting.delete(handle);
  }

  get pending(): number {
    return this.waiting.size;
  }

  // The next frame, `ms` after the last.
  step(ms = 16): void {
    this.clockMs += ms;
    const runs = [...this.waiting.values()];
    this.waiting.clear();
    for (const run of runs) run();
  }
}

// The program's addresses of files; none for a file in `refused`, as when
// the program serves none.
export class FakeFiles {
  refused = new Set<string>();

  readonly address = (path: string): string | null => (this.refused.has(path) ? null : `media:${path}`);
}

// `media` stands for the element the player plays now (a Play during a
// warm-up reads the file in a new one), `made` for every one it made.
// A new element reads a file the one before read as soon as it is loaded.
// A page's storage of its own, kept as long as the test holds it.
export class KeptStorage {
  readonly items = new Map<string, string>();
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, value);
  }
}

export function fakePlayer(speed: KeptStorage = new KeptStorage()): {
  media: FakeMedia;
  made: FakeMedia[];
  frames: ManualFrames;
  files: FakeFiles;
  options: { media: () => Media; frames: Frames; address: FakeFiles['address']; speed: KeptStorage };
} {
  const made: FakeMedia[] = [new FakeMedia()];
  let first = true;
  const make = () => {
    if (first) {
      first = false;
      return made[0] as unknown as Media;
    }
    const before = made[made.length - 1]!;
    const media = new FakeMedia();
    media.readsLike(before);
    made.push(media);
    return media as unknown as Media;
  };
  const latest = () => made[made.length - 1]!;
  const media = new Proxy(made[0]!, {
    get: (_, key) => {
      const value = Reflect.get(latest(), key);
      return typeof value === 'function' ? value.bind(latest()) : value;
    },
    set: (_, key, value) => Reflect.set(latest(), key, value),
  });
  const frames = new ManualFrames();
  const files = new FakeFiles();
  return { media, made, frames, files, options: { media: make, frames, address: files.address, speed } };
}

// A layout for the virtual list: the transcript's view 400 px high, each
// turn 60 px, as the real window's resize observer would report them.
export function sizedLayout(): () => void {
  const before = globalThis.ResizeObserver;
  class Sized {
    constructor(private readonly report: ResizeObserverCallback) {}
    observe(target: Element): void {
      const height = target.getAttribute('role') === 'list' ? 400 : 60;
      const entry = { target, contentRect: { width: 600, height } } as unknown as ResizeObserverEntry;
      queueMicrotask(() => this.report([entry], this as unknown as ResizeObserver));
    }
    unobserve(): void {}
    disconnect(): void {}
  }
  globalThis.ResizeObserver = Sized as unknown as typeof ResizeObserver;
  // The list measures only elements that take part in layout.
  const offsetParent = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'offsetParent');
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', {
    configurable: true,
    get(this: HTMLElement) {
      return this.parentElement;
    },
  });
  return () => {
    globalThis.ResizeObserver = before;
    if (offsetParent) Object.defineProperty(HTMLElement.prototype, 'offsetParent', offsetParent);
  };
}
