// The meeting page's one player: one recording at a time, which the page's
// controls, the transcript and the speaker questions all play through.
//
//   load(path, { atMs, durationMs })   fetch a file so it can play at once
//                                       (nothing sounds yet); the position
//                                       waits at `atMs`
//   playFile(path, fromMs?, toMs?)     play a file from `fromMs`, stopping at
//                                       `toMs` (a clip of a voice); loads it
//                                       first when another file is loaded
//   play() / pause() / toggle()        the loaded file from its position
//   playFrom(ms) / seek(ms)            move, playing or keeping still
//   setRate(rate)                      0.75 to 2, kept across files
//   retry()                            read the file again after `error`
//   unload()                           stop and give the file back
//
// `path` is the file loaded or being loaded, `positionMs` where it is (read
// every frame while it plays, so what follows it stays in step),
// `starting` that playing was asked for and the sound has not begun (the
// position has not moved yet), and `error` the sentence of a file that could
// not be opened or played.
//
// The audio plays in a media element of its own, outside the page: the
// store owns it and the page never reaches it. A file's address comes from
// meeting_audio.ts; the last two opened are kept, so going back from a
// speaker's clip to the meeting does not open the recording again.
import { COULD_NOT_OPEN, open as openAudio, type OpenedAudio } from '../lib/meeting_audio';

export const SPEEDS = [0.75, 1, 1.25, 1.5, 1.75, 2] as const;

export type Media = Pick<
  HTMLMediaElement,
  | 'src'
  | 'currentTime'
  | 'duration'
  | 'paused'
  | 'playbackRate'
  | 'play'
  | 'pause'
  | 'load'
  | 'removeAttribute'
  | 'addEventListener'
  | 'removeEventListener'
>;

// How the store waits for the next frame; tests step it by hand.
export interface Frames {
  request(run: () => void): number;
  cancel(handle: number): void;
}

export interface PlayerOptions {
  media?: () => Media;
  open?: (path: string) => Promise<OpenedAudio>;
  frames?: Frames;
}

const browserFrames: Frames = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

// Opened files kept: the meeting's recording and one clip.
const KEPT = 2;

export class PlayerStore {
  path = $state<string | null>(null);
  // The file is loaded and plays without waiting.
  ready = $state(false);
  playing = $state(false);
  starting = $state(false);
  positionMs = $state(0);
  durationMs = $state(0);
  rate = $state(1);
  error = $state<string | null>(null);

  private media: Media | null = null;
  private opened = new Map<string, OpenedAudio>();
  private reading = new Map<string, Promise<OpenedAudio>>();
  // The address the media element was given last.
  private url: string | null = null;
  // Each load counts; an older one that answers late is ignored.
  private generation = 0;
  private loading: Promise<boolean> | null = null;
  private clipEndMs: number | null = null;
  // Where the player stood when playing began; `starting` ends once it moves.
  private startedAtMs = 0;
  private playWhenReady = false;
  private frame: number | null = null;
  private readonly makeMedia: () => Media;
  private readonly openFile: (path: string) => Promise<OpenedAudio>;
  private readonly frames: Frames;
  private stopListening: (() => void) | null = null;

  constructor(options: PlayerOptions = {}) {
    this.makeMedia = options.media ?? (() => new Audio());
    this.openFile = options.open ?? openAudio;
    this.frames = options.frames ?? browserFrames;
  }

  // Resolves once the file is in the player (true) or could not be opened
  // (false); `ready` follows when the player has read it.
  load(path: string, at: { atMs?: number; durationMs?: number } = {}): Promise<boolean> {
    if (path === this.path) {
      if (at.atMs !== undefined) this.seek(at.atMs);
      return this.loading ?? Promise.resolve(this.ready);
    }
    const generation = ++this.generation;
    this.stopMedia();
    this.path = path;
    this.ready = false;
    this.error = null;
    this.durationMs = at.durationMs ?? 0;
    this.positionMs = 0;
    if (at.atMs !== undefined) this.seek(at.atMs);
    const loading = this.open(path, generation);
    this.loading = loading;
    void loading.finally(() => {
      if (this.loading === loading) this.loading = null;
    });
    return loading;
  }

  private async open(path: string, generation: number): Promise<boolean> {
    let audio: OpenedAudio;
    try {
      audio = this.opened.get(path) ?? (await this.fetching(path));
    } catch {
      if (generation === this.generation) {
        this.error = COULD_NOT_OPEN;
        this.playWhenReady = false;
      }
      return false;
    }
    if (generation !== this.generation) {
      // Asked for by a load since replaced. The file stays when it is kept,
      // or when the load now under way wants it too (it shares this read).
      if (this.path !== path && this.opened.get(path) !== audio) audio.release();
      return false;
    }
    this.keep(path, audio);
    const media = this.mediaElement();
    this.url = audio.url;
    media.src = audio.url;
    media.playbackRate = this.rate;
    media.load();
    return true;
  }

  // One read of a file at a time: a page opened, left and opened again
  // while a long recording is still coming waits for the read under way.
  private fetching(path: string): Promise<OpenedAudio> {
    let read = this.reading.get(path);
    if (!read) {
      read = this.openFile(path);
      this.reading.set(path, read);
      const done = () => this.reading.delete(path);
      read.then(done, done);
    }
    return read;
  }

  async playFile(path: string, fromMs?: number, toMs?: number): Promise<void> {
    if (path !== this.path && !(await this.load(path, { atMs: fromMs ?? 0 }))) return;
    if (fromMs !== undefined) this.seek(fromMs);
    this.clipEndMs = toMs ?? null;
    this.play();
  }

  play(): void {
    if (!this.path) return;
    if (!this.ready) {
      this.playWhenReady = true;
      return;
    }
    const media = this.media!;
    if (this.positionMs >= this.durationMs - 1 && this.durationMs > 0) this.seek(0);
    media.play().catch((error: unknown) => {
      // A pause before playing began rejects the promise too; only a refusal is told.
      if (error instanceof DOMException && error.name === 'AbortError') return;
      this.error = COULD_NOT_OPEN;
    });
  }

  pause(): void {
    this.playWhenReady = false;
    this.clipEndMs = null;
    this.media?.pause();
  }

  toggle(): void {
    if (this.playing || this.playWhenReady) this.pause();
    else this.play();
  }

  seek(ms: number): void {
    const limit = this.durationMs > 0 ? this.durationMs : Number.POSITIVE_INFINITY;
    this.positionMs = Math.max(0, Math.min(ms, limit));
    if (this.ready && this.media) this.media.currentTime = this.positionMs / 1000;
  }

  playFrom(ms: number): void {
    this.clipEndMs = null;
    this.seek(ms);
    this.play();
  }

  setRate(rate: number): void {
    this.rate = rate;
    if (this.media) this.media.playbackRate = rate;
  }

  // Reads the file again after it could not be opened or played, at the
  // same moment.
  retry(): void {
    const path = this.path;
    if (!path) return;
    const at = { atMs: this.positionMs, durationMs: this.durationMs };
    this.opened.get(path)?.release();
    this.opened.delete(path);
    this.path = null;
    void this.load(path, at);
  }

  unload(): void {
    this.generation++;
    this.stopMedia();
    this.path = null;
    this.ready = false;
    this.positionMs = 0;
    this.durationMs = 0;
    this.error = null;
    for (const audio of this.opened.values()) audio.release();
    this.opened.clear();
  }

  private keep(path: string, audio: OpenedAudio): void {
    const before = this.opened.get(path);
    if (before && before !== audio) before.release();
    this.opened.delete(path);
    this.opened.set(path, audio);
    while (this.opened.size > KEPT) {
      const [oldest, old] = this.opened.entries().next().value!;
      this.opened.delete(oldest);
      old.release();
    }
  }

  private stopMedia(): void {
    this.playWhenReady = false;
    this.clipEndMs = null;
    this.stopFrames();
    this.playing = false;
    this.starting = false;
    if (this.media && this.media.src) {
      this.media.pause();
      this.media.removeAttribute('src');
      this.media.load();
    }
    this.url = null;
  }

  private mediaElement(): Media {
    if (this.media) return this.media;
    const media = this.makeMedia();
    const listeners: [string, () => void][] = [
      ['loadedmetadata', () => this.loaded()],
      ['durationchange', () => this.readDuration()],
      ['play', () => this.started()],
      ['pause', () => this.stopped()],
      ['ended', () => this.stopped()],
      ['timeupdate', () => this.tick()],
      ['seeked', () => this.tick()],
      ['error', () => this.failed()],
    ];
    for (const [name, listener] of listeners) media.addEventListener(name, listener);
    this.stopListening = () => {
      for (const [name, listener] of listeners) media.removeEventListener(name, listener);
    };
    this.media = media;
    return media;
  }

  private loaded(): void {
    if (!this.media || !this.path) return;
    this.readDuration();
    this.ready = true;
    // A position asked for while the file was loading.
    this.media.currentTime = this.positionMs / 1000;
    if (this.playWhenReady) {
      this.playWhenReady = false;
      this.play();
    }
  }

  private readDuration(): void {
    const seconds = this.media?.duration;
    if (seconds !== undefined && Number.isFinite(seconds) && seconds > 0) this.durationMs = Math.round(seconds * 1000);
  }

  private started(): void {
    this.playing = true;
    this.starting = true;
    this.startedAtMs = Math.round((this.media?.currentTime ?? 0) * 1000);
    this.error = null;
    if (this.frame === null) this.frame = this.frames.request(() => this.everyFrame());
  }

  private stopped(): void {
    this.playing = false;
    this.starting = false;
    this.stopFrames();
    this.tick();
  }

  private failed(): void {
    // Only the file playing now: the emptying of the source between two
    // files, or a late word about the one before, is no failure of it.
    if (!this.path || !this.url || this.media?.src !== this.url) return;
    this.error = COULD_NOT_OPEN;
    this.playing = false;
    this.starting = false;
    this.stopFrames();
  }

  private everyFrame(): void {
    this.frame = null;
    this.tick();
    if (this.playing) this.frame = this.frames.request(() => this.everyFrame());
  }

  private tick(): void {
    if (!this.media || !this.ready) return;
    this.positionMs = Math.round(this.media.currentTime * 1000);
    if (this.starting && this.positionMs !== this.startedAtMs) this.starting = false;
    if (this.clipEndMs !== null && this.positionMs >= this.clipEndMs) {
      this.clipEndMs = null;
      this.media.pause();
    }
  }

  private stopFrames(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
  }

  // Gives everything back; the store is not used after.
  dispose(): void {
    this.unload();
    this.stopListening?.();
    this.media = null;
  }
}

export const player = new PlayerStore();
