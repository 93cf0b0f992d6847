// The meeting page's one player: one recording at a time, which the page's
// controls, the transcript and the speaker questions all play through.
//
//   load(path, { atMs, durationMs })   give the player a file so it can play
//                                       at once (nothing sounds yet); the
//                                       position waits at `atMs`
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
// store owns it and the page never reaches it. It reads a file from the
// address meeting_audio.ts gives, as it plays and seeks.
//
// A file loaded without being asked to play is warmed up: played muted
// until the sound output is seen to run, then paused where it got to. The
// engine's sound output, opened when the file is read, otherwise holds the
// first Play still for as long as the file sat read before it (a page open
// a minute, a minute of silence); once it has played its first buffer
// through, a Play sounds at once. While it warms up, the store shows the
// file still and waiting at the person's position. The first Play, during
// the warm-up or after it, reads the file afresh in a new element, heard,
// from the person's position, while the warm-up's element, paused, holds
// its output open until the new one plays: a seek in the warm-up's element
// waits for the sound server again until it has read the warm-up's first
// buffer, and after that, a seek so soon after its pause can stop the
// engine's sound clock for good; and a sound server whose idle sink renders
// in long blocks takes a new stream at once only while another is open on it.
import { COULD_NOT_OPEN, COULD_NOT_REACH, mediaUrl } from '../lib/meeting_audio';

export const SPEEDS = [0.75, 1, 1.25, 1.5, 1.75, 2] as const;

// MediaError.MEDIA_ERR_NETWORK, which the page's tests have no global for.
const MEDIA_ERR_NETWORK = 2;

// How far the time moves before a warm-up ends. Until the sound server has
// taken the output's first buffer the element's time runs ahead on a guess
// (it moves at once, and a null sink's first block holds it for a second
// or more after); a warm-up that ends there leaves the next Play waiting as
// long as the page sat. Past two seconds the output has played through.
const WARM_UP_MOVED_S = 2;
// How far from the person's position a Play may find the element's time
// before it counts as lost: more than a seek's reading may differ.
const LOST_MS = 250;
// How long a warm-up may go on when the time never moves (an output that
// does not take the sound), after which it gives up quietly.
const WARM_UP_LIMIT_MS = 10_000;
// How long a Play may wait for its time to move before the file is read
// again: the engine's sound clock can stop for good under a seek, and a
// first Play on an idle sound output may wait two seconds.
const STUCK_MS = 3000;

export type Media = Pick<
  HTMLMediaElement,
  | 'src'
  | 'currentTime'
  | 'duration'
  | 'error'
  | 'paused'
  | 'muted'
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

interface PlayerOptions {
  media?: () => Media;
  // The player's address of a file; none: the program serves no files.
  address?: (path: string) => string | null;
  frames?: Frames;
}

const browserFrames: Frames = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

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
  // The address the media element was given last.
  private url: string | null = null;
  private clipEndMs: number | null = null;
  // Where the player stood when playing began; `starting` ends once it moves.
  private startedAtMs = 0;
  private playWhenReady = false;
  // The muted play that opens the sound output, from where it began;
  // null when none is going on.
  private warmUp: { fromS: number; limit: ReturnType<typeof setTimeout> } | null = null;
  // The element warmed up and not played since: it stands where its warm-up
  // got to, never seeked, and the next Play reads the file afresh.
  private warm = false;
  // The warm-up's element, paused, while the Play that came during its
  // warm-up starts in a new one; given back once that one plays.
  private holding: Media | null = null;
  // The file was read again to play on from where it lost its place or
  // stuck; once per start, so a file that keeps doing so is not read for ever.
  private reopened = false;
  private stuck: ReturnType<typeof setTimeout> | null = null;
  private frame: number | null = null;
  private readonly makeMedia: () => Media;
  private readonly address: (path: string) => string | null;
  private readonly frames: Frames;
  private stopListening: (() => void) | null = null;

  constructor(options: PlayerOptions = {}) {
    this.makeMedia = options.media ?? (() => new Audio());
    this.address = options.address ?? mediaUrl;
    this.frames = options.frames ?? browserFrames;
  }

  // Whether the file is in the player (false: it could not be opened);
  // `ready` follows when the player has read it.
  load(path: string, at: { atMs?: number; durationMs?: number } = {}): boolean {
    if (path === this.path) {
      if (at.atMs !== undefined) this.seek(at.atMs);
      return this.error === null;
    }
    this.stopMedia();
    this.path = path;
    this.ready = false;
    this.error = null;
    this.durationMs = at.durationMs ?? 0;
    this.positionMs = 0;
    if (at.atMs !== undefined) this.seek(at.atMs);
    const url = this.address(path);
    if (url === null) {
      this.error = COULD_NOT_REACH;
      return false;
    }
    this.url = url;
    this.readInto(this.mediaElement());
    return true;
  }

  // Starts `media` reading the file at the address given last, at the kept speed.
  private readInto(media: Media): void {
    media.src = this.url!;
    media.playbackRate = this.rate;
    media.load();
  }

  playFile(path: string, fromMs?: number, toMs?: number): void {
    if (path !== this.path && !this.load(path, { atMs: fromMs ?? 0 })) return;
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
    if (this.positionMs >= this.durationMs - 1 && this.durationMs > 0) this.seek(0);
    if (this.warm) {
      this.readAfresh();
      return;
    }
    this.media!.play().catch((error: unknown) => {
      // A pause before playing began rejects the promise too; only a refusal is told.
      if (error instanceof DOMException && error.name === 'AbortError') return;
      this.error = COULD_NOT_OPEN;
    });
  }

  pause(): void {
    this.playWhenReady = false;
    this.clipEndMs = null;
    // A Play still reading its file afresh: no element tells of this pause.
    if (this.media?.paused) this.halt();
    this.media?.pause();
  }

  toggle(): void {
    if (this.playing || this.playWhenReady) this.pause();
    else this.play();
  }

  seek(ms: number): void {
    const limit = this.durationMs > 0 ? this.durationMs : Number.POSITIVE_INFINITY;
    this.positionMs = Math.max(0, Math.min(ms, limit));
    if (this.ready && this.media && !this.warm) this.media.currentTime = this.positionMs / 1000;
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
    if (this.path) this.readAgain(this.path);
  }

  private readAgain(path: string): void {
    const at = { atMs: this.positionMs, durationMs: this.durationMs };
    this.path = null;
    this.load(path, at);
  }

  // Reads the file again and plays on from the position.
  private reopen(): void {
    const clipEndMs = this.clipEndMs;
    this.readAgain(this.path!);
    this.clipEndMs = clipEndMs;
    this.reopened = true;
    this.playWhenReady = true;
  }

  unload(): void {
    this.stopMedia();
    this.path = null;
    this.ready = false;
    this.positionMs = 0;
    this.durationMs = 0;
    this.error = null;
  }

  private stopMedia(): void {
    this.giveBackHeld();
    this.playWhenReady = false;
    this.clipEndMs = null;
    this.reopened = false;
    this.clearWarmUp();
    this.warm = false;
    if (this.media) this.media.muted = false;
    this.halt();
    if (this.media && this.media.src) empty(this.media);
    this.url = null;
  }

  // The element the store plays through, no longer listened to; the next
  // `mediaElement()` makes a new one.
  private dropMedia(): Media | null {
    const media = this.media;
    this.stopListening?.();
    this.stopListening = null;
    this.media = null;
    return media;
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
    // A position asked for while the file was loading; a seek to where the
    // element already stands would only hold its start.
    if (Math.round(this.media.currentTime * 1000) !== this.positionMs) this.media.currentTime = this.positionMs / 1000;
    if (this.playWhenReady) {
      this.playWhenReady = false;
      this.play();
    } else {
      this.startWarmUp();
    }
  }

  private startWarmUp(): void {
    const media = this.media!;
    this.warmUp = { fromS: media.currentTime, limit: setTimeout(() => this.endWarmUp(), WARM_UP_LIMIT_MS) };
    this.warm = true;
    media.muted = true;
    media.play().catch(() => this.endWarmUp());
    this.frame = this.frames.request(() => this.everyFrame());
  }

  // Ends the warm-up once its time has moved.
  private watchWarmUp(): void {
    if (this.media!.currentTime - this.warmUp!.fromS >= WARM_UP_MOVED_S) this.endWarmUp();
  }

  // Paused and unmuted where it got to; the position stays the person's.
  private endWarmUp(): void {
    if (!this.warmUp || !this.media) return;
    this.clearWarmUp();
    this.giveBackHeld();
    this.media.pause();
    this.media.muted = false;
  }

  // The first Play of a warmed-up file: the warm-up's element is paused and
  // held, and the file is read in a new one, at the position, to play there.
  private readAfresh(): void {
    this.clearWarmUp();
    this.warm = false;
    const warm = this.dropMedia()!;
    warm.pause();
    // The newest warm element holds the output open; one held before can go.
    this.giveBackHeld();
    this.holding = warm;
    this.stopWatchingStart();
    // Not ready until read: the new element's time tells nothing before.
    this.ready = false;
    this.readInto(this.mediaElement());
    // Played from the position once read, not warmed up again; shown
    // starting meanwhile, as any Play is.
    this.playWhenReady = true;
    this.playing = true;
    this.starting = true;
  }

  private giveBackHeld(): void {
    if (this.holding) empty(this.holding);
    this.holding = null;
  }

  private readDuration(): void {
    const seconds = this.media?.duration;
    if (seconds !== undefined && Number.isFinite(seconds) && seconds > 0) this.durationMs = Math.round(seconds * 1000);
  }

  private started(): void {
    if (this.warmUp) return;
    // The engine's pipeline may start a Play after a pause at 0, standing,
    // though nothing asked it to move (seen on sound servers that suspend
    // idle sinks); a seek does not wake it, a file read afresh does.
    const at = Math.round((this.media?.currentTime ?? 0) * 1000);
    if (Math.abs(at - this.positionMs) > LOST_MS && !this.reopened) {
      this.reopen();
      return;
    }
    this.playing = true;
    this.starting = true;
    this.startedAtMs = at;
    this.error = null;
    if (this.frame === null) this.frame = this.frames.request(() => this.everyFrame());
    this.watchStart();
  }

  // A Play whose time does not move reads the file again and plays on,
  // once per start: the file read afresh has a sound clock of its own.
  private watchStart(): void {
    this.stopWatchingStart();
    this.stuck = setTimeout(() => {
      this.stuck = null;
      if (this.starting && !this.reopened) this.reopen();
    }, STUCK_MS);
  }

  private stopWatchingStart(): void {
    if (this.stuck !== null) clearTimeout(this.stuck);
    this.stuck = null;
  }

  // Not playing, and no start left to watch.
  private halt(): void {
    this.playing = false;
    this.starting = false;
    this.stopWatchingStart();
  }

  private stopped(): void {
    // The engine stopped, or the file ended, before the time was seen to move.
    if (this.warmUp) {
      this.endWarmUp();
      return;
    }
    this.halt();
    this.stopFrames();
    this.tick();
  }

  private failed(): void {
    // Only the file playing now: the emptying of the source between two
    // files, or a late word about the one before, is no failure of it.
    if (!this.path || !this.url || this.media?.src !== this.url) return;
    // The element tells a cut or failed connection apart only once it has
    // read the file's start; before, every failure reads as a file it
    // cannot play.
    this.error = this.media?.error?.code === MEDIA_ERR_NETWORK ? COULD_NOT_REACH : COULD_NOT_OPEN;
    this.clearWarmUp();
    this.giveBackHeld();
    if (this.media) this.media.muted = false;
    this.halt();
  }

  private everyFrame(): void {
    this.frame = null;
    this.tick();
    if (this.playing || this.warmUp) this.frame = this.frames.request(() => this.everyFrame());
  }

  private tick(): void {
    if (this.warmUp) {
      this.watchWarmUp();
      return;
    }
    if (!this.media || !this.ready || this.warm) return;
    this.positionMs = Math.round(this.media.currentTime * 1000);
    if (this.starting && this.positionMs !== this.startedAtMs) {
      this.starting = false;
      this.reopened = false;
      this.stopWatchingStart();
      this.giveBackHeld();
    }
    if (this.clipEndMs !== null && this.positionMs >= this.clipEndMs) {
      this.clipEndMs = null;
      this.media.pause();
    }
  }

  // Ends a warm-up, its limit and the frames: they watch a warm-up as they do playing.
  private clearWarmUp(): void {
    if (this.warmUp) clearTimeout(this.warmUp.limit);
    this.warmUp = null;
    this.stopFrames();
  }

  private stopFrames(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
  }

  // Gives everything back; the store is not used after.
  stop(): void {
    this.unload();
    this.dropMedia();
  }
}

// Stops an element and lets go of its file and its sound output.
function empty(media: Media): void {
  media.pause();
  media.removeAttribute('src');
  media.load();
}

export const player = new PlayerStore();
