// The meeting page's one player: one recording at a time, which the page's
// controls, the transcript and the speaker questions all play through.
//
//   load(path, { atMs, durationMs })   give the player a file so it can play
//                                       at once (nothing sounds yet); the
//                                       position waits at `atMs`
//   prepare(path, { atMs, durationMs }) hold a file the program is still
//                                       getting ready (it is rewritten in
//                                       place): nothing of it is read, a
//                                       Play waits, and `load` reads it
//   playFile(path, fromMs?, toMs?)     play a file from `fromMs`, stopping at
//                                       `toMs` (a clip of a voice); loads it
//                                       first when another file is loaded
//   play() / pause() / toggle()        the loaded file from its position
//   playFrom(ms) / seek(ms)            move, playing or keeping still
//   setRate(rate)                      0.75 to 2, kept across files and
//                                       reloads of the page
//   retry()                            read the file again after `error`
//   unload()                           stop and give the file back
//
// `path` is the file loaded or being loaded, `positionMs` where it is (read
// every frame while it plays, so what follows it stays in step),
// `starting` that playing was asked for and the sound has not begun (the
// position has not moved yet), `preparing` that the file is held until the
// program has it ready, and `error` the sentence of a file that could not be
// opened or played. `playableMs` (given to `load`) caps the length a file
// cut short shows, where its header says more.
//
// The audio plays in a media element of its own, outside the page: the
// store owns it and the page never reaches it. It reads a file from the
// address meeting_audio.ts gives, as it plays and seeks. What the player
// does is one `Phase`, which names the element that plays and the timer and
// frame loop that run for it; the comments on each say why it is there.
import { COULD_NOT_OPEN, COULD_NOT_REACH, COULD_NOT_REACH_MOMENT, mediaUrl } from '../lib/meeting_audio';
import { SteadyTime } from '../lib/steady_time';

export const SPEEDS = [0.75, 1, 1.25, 1.5, 1.75, 2] as const;

// MediaError.MEDIA_ERR_NETWORK, which the page's tests have no global for.
const MEDIA_ERR_NETWORK = 2;

// How long the time moves in step before a warm-up ends. Until the sound
// server has taken the output's first buffer the element's time runs ahead
// on a guess (for a fifth of a second, as long as the engine's buffer), then
// a null sink's first block holds it for a second or more; a warm-up that
// ends there leaves the next Play waiting as long as the page sat.
const WARM_UP_STEADY_MS = 500;
// That guess, and how long a warm-up's time moves in step past it before a
// Play takes its output as running.
const ENGINE_GUESS_MS = 200;
const TAKEN_STEADY_MS = 100;
// How long the time moves in step after the warm-up's return landed before
// it pauses (its time can tick on a millisecond and stand, and a pause then
// stops the engine's sound clock as one right after a seek does), and how
// far before the person's position it lands to have moved so far there.
const RETURN_STEADY_MS = 200;
const RETURN_LEAD_MS = 250;
// How far from the person's position a Play may find the element's time
// before it counts as lost: more than a seek's reading may differ.
const LOST_MS = 250;
// How far from the person's position an element may stand and still be
// played from there: a Play plays from the position shown.
const AT_MS = 30;
// How long a return's time may stand still before the file is read afresh
// to warm up again: its element's sound clock can stop for good, and the
// Play would find it so.
const RETURN_STANDS_MS = 2000;
// How long a Play that sends its element back to the position may wait for
// its time to move there before the file is read afresh for it: the seek
// can stop the engine's sound clock for good, and the start's watch would
// find it only after seconds.
const BACK_MS = 500;
// How long a seek while playing may stand at the moment sought before the
// file is read afresh there. A seek that moves on does within half a second,
// or two on a busy machine; one read afresh for it waits, on an output that
// renders in long blocks, for the next of them, so a watch shorter than a
// slow seek makes it slower.
const SEEK_STANDS_MS = 2000;
// How far the time of an element sent back to the position may tick on
// after its seek and still stand.
const SEEK_WOBBLE_MS = 40;
// Where a file is warmed up and waits for its first Play: this far before
// its end, when it goes on at least PARK_AHEAD_MS past the person's
// position. The engine reads ahead of where an element stands, paused or
// not, until it holds 2 % of the file (4 MB of a three-hour recording), and
// a seek throws all of it away: a warm-up that went back to the position
// read that much during a page's sit, and the Play, or any seek after,
// read it again. Near the end there is almost nothing to read ahead, and
// the Play sends the element to the position as it starts.
const PARK_BEFORE_END_MS = 5000;
const PARK_AHEAD_MS = 10_000;
// How long a warm-up may go on when the time never moves (an output that
// does not take the sound), after which it gives up quietly.
const WARM_UP_LIMIT_MS = 10_000;
// How long a Play may wait, from the press, for its time to move before the
// file is read again: the engine's sound clock can stop for good under a
// seek, a read can stall without a word, and a first Play on an idle sound
// output may wait two seconds.
const STUCK_MS = 3000;
// How long the element of a file given back stays, paused, holding the
// sound output open for the next file's. A null sink left without a stream
// renders in blocks of two seconds, and the first stream it takes again is
// heard only at the end of the block under way, however it started: the
// next page's warm-up, and a Play meanwhile, would wait up to two seconds.
const LINGER_MS = 10_000;

export type Media = Pick<
  HTMLMediaElement,
  | 'src'
  | 'currentTime'
  | 'duration'
  | 'error'
  | 'paused'
  | 'muted'
  | 'loop'
  | 'preload'
  | 'playbackRate'
  | 'defaultPlaybackRate'
  | 'play'
  | 'pause'
  | 'load'
  | 'removeAttribute'
  | 'addEventListener'
  | 'removeEventListener'
>;

// How the store waits for the next frame and reads the clock; tests step
// both by hand.
export interface Frames {
  request(run: () => void): number;
  cancel(handle: number): void;
  now(): number;
}

// Where the speed chosen is kept, so that a reload of the page or a new
// start of the program plays at it too.
export type SpeedKeeping = Pick<Storage, 'getItem' | 'setItem'>;

const SPEED_KEY = 'corvane.player.speed';

interface PlayerOptions {
  media?: () => Media;
  // null: the speed is not kept past this store.
  speed?: SpeedKeeping | null;
  // The player's address of a file; none: the program serves no files.
  address?: (path: string) => string | null;
  frames?: Frames;
}

const browserFrames: Frames = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
  now: () => performance.now(),
};

// Runs `look` every frame until stopped: the phase that plays holds it, so
// the loop ends with the phase.
class FrameLoop {
  private handle: number | null = null;

  constructor(
    private readonly frames: Frames,
    private readonly look: () => void,
  ) {
    this.next();
  }

  // The next frame is asked for before the look, which may stop the loop.
  private next(): void {
    this.handle = this.frames.request(() => {
      this.next();
      this.look();
    });
  }

  stop(): void {
    if (this.handle !== null) this.frames.cancel(this.handle);
    this.handle = null;
  }
}

type Timer = ReturnType<typeof setTimeout>;

// A Play under way, watched from the press until its time moves. `again`:
// the file was read again for it already, or for a start before it that
// never moved, so a file that keeps standing is not read for ever.
interface Start {
  watch: Timer;
  again: boolean;
}

// What the player does. `media` is the element that plays, or will, and the
// only one the store listens to; `held` an element paused and kept only to
// hold the sound output open; `frames` the loop that looks at `media` every
// frame while its time moves.
type Phase =
  | { name: 'empty' }
  // The file is not to be read yet: the program rewrites it. `wanted`: a
  // Play waits for it; `granted`: the element that Play let sound, which
  // reads the file once it is ready (the engine lets an element sound only
  // once a press has played it, and the press is over by then).
  | { name: 'preparing'; wanted: boolean; granted: Media | null }
  // The element reads the file's head; `start`: a Play waits for it.
  | { name: 'loading'; media: Media; start: Start | null }
  // A file loaded without being asked to play plays muted until its sound
  // output is seen to run (its time moving in step, `steady`; `limit`,
  // which holds for its return too, gives up), then returns. The engine's
  // sound output, opened when the file is read, otherwise holds the first
  // Play still for as long as the file sat read before it (a page open a
  // minute, a minute of silence). Meanwhile the player shows the file
  // still, at the person's position.
  // `parked`: it warms up near the file's end (PARK_BEFORE_END_MS) and
  // waits there, paused; otherwise at the position, to return to it.
  // `fromS`: where its time began.
  | {
      name: 'warming';
      media: Media;
      fromS: number;
      steady: SteadyTime;
      limit: Timer;
      held: Media | null;
      frames: FrameLoop;
      parked: boolean;
    }
  // Played through, the warm-up goes back to just before the person's
  // position (`toMs`) still playing muted, and pauses there once its time
  // has moved on in step from where the seek landed (`steady`, null until
  // it has): a seek's flush that reaches the sound output just after a
  // pause stops the engine's sound clock for good, and one while the sound
  // plays on does not. A seek meanwhile makes it go back again; a seek
  // during a pause plays the paused element muted to go back the same way.
  // `start`: a Play that found the warm element away from the position,
  // which plays it to go right there, heard from the seek on, never paused;
  // `limit` then reads the file afresh unless it plays on there soon.
  // `stands`: where its time was last seen and since when, as a return
  // that stands is read afresh.
  | {
      name: 'returning';
      media: Media;
      limit: Timer;
      held: Media | null;
      toMs: number;
      steady: SteadyTime | null;
      frames: FrameLoop;
      start: Start | null;
      stands: { timeS: number; sinceMs: number };
    }
  // Warmed up and not played since, paused at the person's position, so a
  // Play plays it at once, or parked near the end, so a Play sends it to
  // the position as it starts. `moved`: the warm-up gave up, so its sound
  // output is not known to run, and the Play reads the file afresh.
  | { name: 'warm'; media: Media; moved: boolean }
  // A Play during the warm-up or a return, of a warm element whose warm-up
  // gave up, or whose element went back to the position and stood there,
  // reads the
  // file afresh in a new element, heard, from the position (a seek there
  // would wait for the sound server or stop the engine's sound clock),
  // while the one before, paused, holds its output open until the new one
  // plays: a sound server whose idle sink renders in long blocks takes a
  // new stream at once only while another is open on it. `start` is null
  // when a pause came before the read, or a return stood: the new element
  // warms up in its turn.
  | { name: 'afresh'; media: Media; held: Media; start: Start | null }
  // Play asked for, the time not moved from `fromMs` yet; its frames run
  // from the element's play. `back`: the element went back to the position
  // for it, and the file is read afresh unless its time moves soon.
  | {
      name: 'starting';
      media: Media;
      held: Media | null;
      start: Start;
      fromMs: number;
      frames: FrameLoop | null;
      back: Timer | null;
    }
  | { name: 'playing'; media: Media; frames: FrameLoop }
  // `again`, and an element still held, as the start's when it paused
  // before it moved.
  | { name: 'paused'; media: Media; again: boolean; held: Media | null }
  | { name: 'failed' };

// The phases of a file read and ready to play.
const READY = new Set<Phase['name']>(['warming', 'returning', 'warm', 'starting', 'playing', 'paused']);

export class PlayerStore {
  path = $state<string | null>(null);
  positionMs = $state(0);
  durationMs = $state(0);
  rate = $state(1);
  error = $state<string | null>(null);

  private phase = $state.raw<Phase>({ name: 'empty' });
  // The element of a file given back, paused, that holds the sound output
  // open until the next file's element is heard or warmed up (LINGER_MS).
  private lingering: { media: Media; limit: Timer } | null = null;
  private playableMs: number | null = null;
  // The address the media element was given last.
  private url: string | null = null;
  private clipEndMs: number | null = null;
  private readonly makeMedia: () => Media;
  private readonly address: (path: string) => string | null;
  private readonly frames: Frames;
  private readonly speed: SpeedKeeping | null;

  constructor(options: PlayerOptions = {}) {
    this.makeMedia = options.media ?? (() => new Audio());
    this.address = options.address ?? mediaUrl;
    this.frames = options.frames ?? browserFrames;
    this.speed = options.speed === undefined ? pageStorage() : options.speed;
    this.rate = keptSpeed(this.speed);
  }

  // The file is loaded and plays without waiting.
  get ready(): boolean {
    return READY.has(this.phase.name);
  }

  get playing(): boolean {
    return this.phase.name === 'playing' || this.starting;
  }

  get starting(): boolean {
    const p = this.phase;
    return (
      p.name === 'starting' ||
      ((p.name === 'afresh' || p.name === 'returning') && p.start !== null) ||
      (p.name === 'preparing' && p.wanted)
    );
  }

  get preparing(): boolean {
    return this.phase.name === 'preparing';
  }

  // Whether the file is in the player (false: it could not be opened);
  // `ready` follows when the player has read it. A file held by `prepare`
  // is read at the position moved to meanwhile, and plays if Play waited.
  load(path: string, at: { atMs?: number; durationMs?: number; playableMs?: number } = {}): boolean {
    if (path === this.path && this.phase.name === 'preparing') {
      const { wanted, granted } = this.phase;
      this.playableMs = at.playableMs ?? null;
      return this.readFile(granted, wanted);
    }
    if (path === this.path) {
      if (at.atMs !== undefined) this.seek(at.atMs);
      return this.error === null;
    }
    // The element of the file before reads the next one.
    const kept = this.hold(path, at);
    this.playableMs = at.playableMs ?? null;
    return this.readFile(kept, false);
  }

  prepare(path: string, at: { atMs?: number; durationMs?: number } = {}): void {
    if (path === this.path) {
      if (at.atMs !== undefined) this.seek(at.atMs);
      return;
    }
    this.hold(path, at);
    this.phase = { name: 'preparing', wanted: false, granted: null };
  }

  // The player takes `path` in place of the file before, at `atMs`; the
  // element that played is given back.
  private hold(path: string, at: { atMs?: number; durationMs?: number }): Media | null {
    const kept = this.stopMedia();
    this.path = path;
    this.error = null;
    this.durationMs = at.durationMs ?? 0;
    this.positionMs = 0;
    if (at.atMs !== undefined) this.seek(at.atMs);
    return kept;
  }

  // `wanted`: a Play waits for the read.
  private readFile(kept: Media | null, wanted: boolean): boolean {
    const url = this.address(this.path!);
    if (url === null) {
      this.error = COULD_NOT_REACH;
      this.phase = { name: 'failed' };
      return false;
    }
    this.url = url;
    const media = this.readInto(kept ?? this.newMedia());
    this.phase = { name: 'loading', media, start: wanted ? this.watchStart(false) : null };
    return true;
  }

  // Starts `media` reading the file at the address given last, at the kept
  // speed (its default too: load() puts the speed back to it), looping
  // until it has the file's head. When the engine first reads a file it
  // settles whether it copies it whole to a file of its own on disk, and
  // it does for every element that does not loop then, whatever `preload`
  // says and whether it plays or not: a page left open read a three-hour
  // recording whole at the server's pace. A looping element reads only as
  // far ahead as it plays, and keeps to that once it no longer loops, so
  // it loops only until then and a recording still ends.
  private readInto(media: Media): Media {
    media.preload = 'metadata';
    media.loop = true;
    media.src = this.url!;
    setSpeed(media, this.rate);
    media.load();
    return media;
  }

  playFile(path: string, fromMs?: number, toMs?: number): void {
    if (path !== this.path && !this.load(path, { atMs: fromMs ?? 0 })) return;
    if (fromMs !== undefined) this.seekToPlay(fromMs);
    this.clipEndMs = toMs ?? null;
    this.play();
  }

  play(): void {
    if (this.ready) this.rewindAtEnd();
    const p = this.phase;
    switch (p.name) {
      case 'preparing':
        this.phase = { name: 'preparing', wanted: true, granted: p.granted ?? grantSound(this.newMedia()) };
        return;
      case 'loading':
      case 'afresh':
        if (p.start === null) this.phase = { ...p, start: this.watchStart(false) };
        return;
      // Its sound output is not known to run since the element's last
      // seek: sent on to the position by a seek on that one, its sound can
      // go out while its time stands (seen on outputs that suspend when
      // idle), and the clock with it. Unless the sound server is seen to
      // take it: it goes to the position as a warmed-up element does, where
      // a new element would wait for the server again (on a null sink's
      // first page after a while, half a second).
      case 'warming':
        if (this.outputTaken(p)) this.returnTo(p.media, p.limit, p.held, p.frames, this.watchStart(false));
        else this.readAfresh(this.watchStart(false));
        return;
      case 'returning':
        if (p.start === null) this.readAfresh(this.watchStart(false));
        return;
      case 'warm':
        if (p.moved) this.readAfresh(this.watchStart(false));
        else if (this.away(p.media)) this.playBack(p.media, null, this.watchStart(false));
        else this.startPlaying(p.media, null, this.watchStart(false));
        return;
      case 'paused':
        this.startPlaying(p.media, p.held, this.watchStart(p.again));
        return;
      // A Play answers after a failure too: the file is read again and
      // played from the position, or the failure told again.
      case 'failed':
        if (this.path) this.reopen();
        return;
      default:
        return;
    }
  }

  pause(): void {
    this.clipEndMs = null;
    const p = this.phase;
    switch (p.name) {
      case 'preparing':
        this.phase = { ...p, wanted: false };
        return;
      case 'loading':
      case 'afresh':
        // Read, the element warms up in its turn, and that proves the output.
        if (p.start !== null) {
          clearTimeout(p.start.watch);
          this.phase = { ...p, start: null };
        }
        return;
      case 'warming':
      case 'returning':
        this.endWarmUp();
        return;
      case 'starting':
      case 'playing':
        this.halt();
        return;
      default:
        return;
    }
  }

  toggle(): void {
    const p = this.phase;
    if (this.playing || (p.name === 'loading' && p.start !== null)) this.pause();
    else this.play();
  }

  seek(ms: number): void {
    this.positionMs = this.clamped(ms);
    // Elsewhere the position waits: for the element's read, or the read
    // afresh the Play of a warm-up that gave up makes.
    const p = this.phase;
    if (p.name === 'starting' || p.name === 'playing') this.seekPlaying(p);
    else if (p.name === 'returning' && p.toMs !== this.positionMs) this.returnTo(p.media, p.limit, p.held, p.frames, p.start);
    else if ((p.name === 'paused' || (p.name === 'warm' && !p.moved)) && this.away(p.media))
      this.playBack(p.media, p.name === 'paused' ? p.held : null, null);
  }

  // A seek while playing is watched as a Play that sent its element to the
  // position is: its time must move on from there past a tick's wobble
  // within SEEK_STANDS_MS, or the file is read afresh there and played,
  // heard: the seek can stop the engine's sound clock for good, and the
  // element would stand there however long the person waited. Not in a
  // file cut short, whose seek is read frame by frame up to the moment
  // where the server has no table of its frames to send with it, and may
  // take longer: the start's own watch is kept for it.
  private seekPlaying(p: Extract<Phase, { name: 'starting' | 'playing' }>): void {
    p.media.currentTime = this.positionMs / 1000;
    if (p.name === 'starting' && p.back) clearTimeout(p.back);
    const start = p.name === 'starting' ? p.start : this.watchStart(false);
    const back = this.playableMs === null ? setTimeout(() => this.backStood(start), SEEK_STANDS_MS) : null;
    const held = p.name === 'starting' ? p.held : null;
    const frames = p.frames ?? this.followFrames();
    this.phase = { name: 'starting', media: p.media, held, start, fromMs: this.positionMs, frames, back };
  }

  playFrom(ms: number): void {
    this.clipEndMs = null;
    this.seekToPlay(ms);
    this.play();
  }

  // A seek a Play follows at once. A warmed-up element is sent to the
  // position by the Play, heard from its seek, rather than first going
  // back there muted: a Play during that return reads the file afresh.
  private seekToPlay(ms: number): void {
    if (this.phase.name === 'warm') this.positionMs = this.clamped(ms);
    else this.seek(ms);
  }

  private clamped(ms: number): number {
    const limit = this.durationMs > 0 ? this.durationMs : Number.POSITIVE_INFINITY;
    return Math.max(0, Math.min(ms, limit));
  }

  setRate(rate: number): void {
    this.rate = rate;
    try {
      this.speed?.setItem(SPEED_KEY, String(rate));
    } catch {
      // A page whose storage is full or refused still plays at the speed
      // chosen, until it is reloaded.
    }
    const media = this.playingMedia();
    if (media) setSpeed(media, rate);
  }

  // The element the phase plays through, or will.
  private playingMedia(): Media | null {
    return 'media' in this.phase ? this.phase.media : null;
  }

  // Reads the file again after it could not be opened or played, at the
  // same moment.
  retry(): void {
    if (this.path) this.readAgain(this.path);
  }

  private readAgain(path: string): void {
    const at = { atMs: this.positionMs, durationMs: this.durationMs, playableMs: this.playableMs ?? undefined };
    this.path = null;
    this.load(path, at);
  }

  // Reads the file again and plays on from the position: the file read
  // afresh has a sound clock of its own.
  private reopen(): void {
    const clipEndMs = this.clipEndMs;
    this.readAgain(this.path!);
    this.clipEndMs = clipEndMs;
    if (this.phase.name === 'loading') this.phase = { ...this.phase, start: this.watchStart(true) };
  }

  unload(): void {
    // Only an element that read the file has a sound output to hold.
    const kept = READY.has(this.phase.name) ? this.playingMedia() : null;
    this.stopMedia(kept !== null);
    if (kept) this.linger(kept);
    this.playableMs = null;
    this.path = null;
    this.positionMs = 0;
    this.durationMs = 0;
    this.error = null;
  }

  // Ends whatever the phase runs, gives back a held element and empties the
  // element that played, which it answers; `keep`: pauses it only.
  private stopMedia(keep = false): Media | null {
    const media = this.playingMedia();
    this.endPhase();
    this.clipEndMs = null;
    if (keep) media?.pause();
    else if (media) {
      media.muted = false;
      if (media.src) empty(media);
    }
    this.url = null;
    this.phase = { name: 'empty' };
    return media;
  }

  // `media` holds the sound output open for the next file's element.
  private linger(media: Media): void {
    this.letGo();
    this.lingering = { media, limit: setTimeout(() => this.letGo(), LINGER_MS) };
  }

  // The next element is heard or warmed up, or nothing came in time.
  private letGo(): void {
    if (!this.lingering) return;
    clearTimeout(this.lingering.limit);
    empty(this.lingering.media);
    this.lingering = null;
  }

  // Clears the phase's timer and frames and gives back its held element.
  private endPhase(): void {
    const p = this.phase;
    if (p.name === 'warming' || p.name === 'returning') clearTimeout(p.limit);
    if ((p.name === 'loading' || p.name === 'afresh' || p.name === 'starting' || p.name === 'returning') && p.start)
      clearTimeout(p.start.watch);
    if ('held' in p && p.held) empty(p.held);
    if (p.name === 'preparing' && p.granted) empty(p.granted);
    if ('frames' in p) p.frames?.stop();
    if (p.name === 'starting' && p.back) clearTimeout(p.back);
  }

  // A new element, whose events the store takes only while the phase plays
  // through it: a held element's, or a late one of an element let go, are
  // about nothing the person hears.
  private newMedia(): Media {
    const media = this.makeMedia();
    const listeners: [string, () => void][] = [
      ['loadedmetadata', () => this.loaded()],
      ['durationchange', () => this.readDuration()],
      ['play', () => this.started()],
      ['pause', () => this.stopped()],
      ['ended', () => this.stopped()],
      ['timeupdate', () => this.tick()],
      ['seeking', () => this.seeking()],
      ['seeked', () => this.seeked()],
      ['error', () => this.failed()],
    ];
    for (const [name, listener] of listeners)
      media.addEventListener(name, () => {
        if (this.playingMedia() === media) listener();
      });
    return media;
  }

  private loaded(): void {
    const p = this.phase;
    if ((p.name !== 'loading' && p.name !== 'afresh') || !this.path) return;
    const media = p.media;
    media.loop = false;
    this.readDuration();
    if (p.start) this.rewindAtEnd();
    // A position asked for while the file was loading, or where the
    // warm-up waits; a seek to where the element already stands would only
    // hold its start.
    const parkMs = p.start ? null : this.parkMs();
    const atMs = parkMs ?? this.positionMs;
    if (Math.round(media.currentTime * 1000) !== atMs) media.currentTime = atMs / 1000;
    const held = p.name === 'afresh' ? p.held : null;
    if (p.start) this.startPlaying(media, held, p.start);
    else this.startWarmUp(media, held, parkMs !== null);
  }

  // Where the warm-up of the file read waits, when it is worth waiting
  // away from the position (PARK_BEFORE_END_MS). Not in a file cut short,
  // which has no seek table of its own: where the server has none of its
  // frames to send with it, a seek in it is read frame by frame.
  private parkMs(): number | null {
    if (this.playableMs !== null) return null;
    const nearEndMs = this.durationMs - PARK_BEFORE_END_MS;
    return nearEndMs - this.positionMs >= PARK_AHEAD_MS ? nearEndMs : null;
  }

  private rewindAtEnd(): void {
    if (this.positionMs >= this.durationMs - 1 && this.durationMs > 0) this.seek(0);
  }

  private startPlaying(media: Media, held: Media | null, start: Start): void {
    this.phase = { name: 'starting', media, held, start, fromMs: this.positionMs, frames: null, back: null };
    media.play().catch((error: unknown) => this.refused(media, error));
  }

  private refused(media: Media, error: unknown): void {
    // A pause before playing began rejects the promise too; only a refusal is told.
    if (error instanceof DOMException && error.name === 'AbortError') return;
    if (this.playingMedia() === media) this.fail(COULD_NOT_OPEN);
  }

  private startWarmUp(media: Media, held: Media | null, parked: boolean): void {
    const limit = setTimeout(() => this.endWarmUp(), WARM_UP_LIMIT_MS);
    const frames = this.followFrames();
    this.phase = { name: 'warming', media, fromS: media.currentTime, steady: new SteadyTime(), limit, held, frames, parked };
    media.muted = true;
    media.play().catch(() => this.endWarmUp());
  }

  // Back, still playing muted, to the person's position: to just before it,
  // to pause there once moved on in step, or, for a Play (`start`), right
  // to it, heard from the seek's start on (seeking()).
  private returnTo(media: Media, limit: Timer, held: Media | null, frames: FrameLoop, start: Start | null): void {
    if (start) {
      clearTimeout(limit);
      limit = setTimeout(() => this.backStood(start), BACK_MS);
    }
    const toMs = this.positionMs;
    const atS = (start ? toMs : Math.max(0, toMs - RETURN_LEAD_MS)) / 1000;
    const stands = { timeS: atS, sinceMs: this.frames.now() };
    this.phase = { name: 'returning', media, limit, held, toMs, steady: null, frames, start, stands };
    media.currentTime = atS;
  }

  // A paused element plays again, muted, to go back to the position: a seek
  // on it paused could stop the engine's sound clock.
  private playBack(media: Media, held: Media | null, start: Start | null): void {
    const limit = setTimeout(() => this.endWarmUp(), WARM_UP_LIMIT_MS);
    const frames = this.followFrames();
    media.muted = true;
    const playing = media.play();
    this.returnTo(media, limit, held, frames, start);
    playing.catch((error: unknown) => (start ? this.refused(media, error) : this.endWarmUp()));
  }

  // Paused and unmuted where it got to; the position stays the person's,
  // and the element plays at the next Play if the warm-up `proved` its
  // output: it played through where it was parked, or came back there.
  private endWarmUp(proved = false): void {
    const p = this.phase;
    if (p.name !== 'warming' && p.name !== 'returning') return;
    this.endPhase();
    p.media.pause();
    p.media.muted = false;
    this.phase = { name: 'warm', media: p.media, moved: !proved };
    if (proved) this.letGo();
  }

  // Whether a warm-up's time has moved on in step past the engine's guess
  // before the sound server took its output (ENGINE_GUESS_MS), and still
  // does.
  private outputTaken(p: Extract<Phase, { name: 'warming' }>): boolean {
    const { media } = p;
    const movedMs = ((media.currentTime - p.fromS) * 1000) / media.playbackRate;
    return movedMs >= ENGINE_GUESS_MS + TAKEN_STEADY_MS && p.steady.look(media.currentTime, this.frames.now(), media.playbackRate) >= TAKEN_STEADY_MS;
  }

  // The element stands farther from the person's position than a Play may
  // start from.
  private away(media: Media): boolean {
    return Math.abs(media.currentTime * 1000 - this.positionMs) > AT_MS;
  }

  // A return for a Play is heard from its seek's start: the engine mutes
  // the sound as it leaves the decoder, ahead of the output's buffer, so
  // one unmuted as the seek lands sent the output's first block after it
  // out muted (the first 75 ms of a Play from 0:00 unheard), and one
  // unmuted before the seek was asked for sounded where it stood.
  private seeking(): void {
    const p = this.phase;
    if (p.name === 'returning' && p.start) p.media.muted = false;
  }

  private seeked(): void {
    const p = this.phase;
    if (p.name === 'returning' && p.steady === null) {
      if (p.start) this.arrive(p);
      else this.phase = { ...p, steady: new SteadyTime() };
    }
    this.tick();
  }

  // A return for a Play landed at the position: its time followed from
  // this frame on.
  private arrive(p: Extract<Phase, { name: 'returning' }>): void {
    p.media.muted = false;
    const { media, held, start, frames, limit: back } = p;
    this.phase = { name: 'starting', media, held, start: start!, fromMs: Math.round(media.currentTime * 1000), frames, back };
  }

  // The element sent back for `start` did not play on there in time.
  private backStood(start: Start): void {
    const p = this.phase;
    if ((p.name === 'returning' || p.name === 'starting') && p.start === start) this.readAfresh(this.watchStart(false));
  }

  // Whether a return's time has stood still too long; notes where it is.
  private stood(p: Extract<Phase, { name: 'returning' }>): boolean {
    const nowMs = this.frames.now();
    if (p.media.currentTime !== p.stands.timeS) {
      p.stands.timeS = p.media.currentTime;
      p.stands.sinceMs = nowMs;
      return false;
    }
    return nowMs - p.stands.sinceMs >= RETURN_STANDS_MS;
  }

  // The element that stands, warmed up, paused or stuck, is held, and the
  // file is read in a new one, at the position, to play there for a Play's
  // `start`, or else to warm up there.
  private readAfresh(start: Start | null): void {
    const warm = this.playingMedia()!;
    // The newest warm element holds the output open; one held before can go.
    this.endPhase();
    warm.pause();
    this.phase = { name: 'afresh', media: this.readInto(this.newMedia()), held: warm, start };
  }

  // A frame loop that follows the phase's element from the next frame on.
  private followFrames(): FrameLoop {
    return new FrameLoop(this.frames, () => this.tick());
  }

  private readDuration(): void {
    const seconds = this.playingMedia()?.duration;
    if (seconds !== undefined && Number.isFinite(seconds) && seconds > 0)
      this.durationMs = Math.min(Math.round(seconds * 1000), this.playableMs ?? Number.POSITIVE_INFINITY);
  }

  private started(): void {
    const p = this.phase;
    // The warm-up's own play shows nothing.
    if (p.name !== 'starting') return;
    // The engine's pipeline may start a Play after a pause at 0, standing,
    // though nothing asked it to move (seen on sound servers that suspend
    // idle sinks); a seek does not wake it, a file read afresh does.
    const at = Math.round(p.media.currentTime * 1000);
    if (Math.abs(at - this.positionMs) > LOST_MS && !p.start.again) {
      this.reopen();
      return;
    }
    this.phase = { ...p, fromMs: at, frames: p.frames ?? this.followFrames() };
    this.error = null;
  }

  // A start's watch, armed at the press: a Play whose time has not moved
  // when it fires reads the file again and plays on, once; one read again
  // that has not even read the file's head by then could not reach it, and
  // one that read it and stands again could not reach its moment (a far
  // moment of a file without a seek table, read from its start).
  private watchStart(again: boolean): Start {
    const start: Start = {
      again,
      watch: setTimeout(() => {
        const p = this.phase;
        if ((p.name !== 'loading' && p.name !== 'afresh' && p.name !== 'starting' && p.name !== 'returning') || p.start !== start)
          return;
        if (!again) this.reopen();
        else this.fail(p.name === 'starting' ? COULD_NOT_REACH_MOMENT : COULD_NOT_REACH);
      }, STUCK_MS),
    };
    return start;
  }

  // Paused where it is, from a start or playing; nothing of it goes on.
  private halt(): void {
    const p = this.phase;
    if (p.name !== 'starting' && p.name !== 'playing') return;
    const starting = p.name === 'starting';
    // A held element stays until the element plays: it holds the output
    // open for the next Play as for this one.
    if (starting) {
      clearTimeout(p.start.watch);
      if (p.back) clearTimeout(p.back);
    }
    p.frames?.stop();
    this.phase = {
      name: 'paused',
      media: p.media,
      again: starting && p.start.again,
      held: starting ? p.held : null,
    };
    p.media.pause();
    this.tick();
  }

  // The engine stopped, or the file ended.
  private stopped(): void {
    // Before the warm-up's time was seen to move, or before its return did.
    if (this.phase.name === 'warming' || this.phase.name === 'returning') this.endWarmUp();
    else this.halt();
  }

  private failed(): void {
    // Only the file playing now: the emptying of the source between two
    // files, or a late word about the one before, is no failure of it.
    const media = this.playingMedia();
    if (!this.path || !this.url || media?.src !== this.url) return;
    // The element tells a cut or failed connection apart only once it has
    // read the file's start; before, every failure reads as a file it
    // cannot play.
    this.fail(media.error?.code === MEDIA_ERR_NETWORK ? COULD_NOT_REACH : COULD_NOT_OPEN);
  }

  // The element that failed is let go: Try again reads the file in a new one.
  private fail(error: string): void {
    this.error = error;
    const media = this.playingMedia();
    this.endPhase();
    if (media) {
      media.muted = false;
      empty(media);
    }
    this.phase = { name: 'failed' };
  }

  private tick(): void {
    const p = this.phase;
    if (p.name === 'warming') {
      if (p.steady.look(p.media.currentTime, this.frames.now(), p.media.playbackRate) < WARM_UP_STEADY_MS) return;
      // Parked, it pauses where it played through: its seek is long over.
      if (p.parked) this.endWarmUp(true);
      else this.returnTo(p.media, p.limit, p.held, p.frames, null);
      return;
    }
    // A return for a Play waits for its landing.
    if (p.name === 'returning' && p.start === null) {
      const steadyMs = p.steady?.look(p.media.currentTime, this.frames.now(), p.media.playbackRate) ?? 0;
      if (this.stood(p)) this.readAfresh(null);
      else if (steadyMs >= RETURN_STEADY_MS && p.media.currentTime * 1000 >= this.positionMs) this.endWarmUp(true);
      return;
    }
    if (p.name !== 'starting' && p.name !== 'playing' && p.name !== 'paused') return;
    this.positionMs = Math.round(p.media.currentTime * 1000);
    if (p.name === 'starting' && this.movedOn(p)) {
      clearTimeout(p.start.watch);
      if (p.back) clearTimeout(p.back);
      if (p.held) empty(p.held);
      this.letGo();
      this.phase = { name: 'playing', media: p.media, frames: p.frames ?? this.followFrames() };
    }
    if (this.clipEndMs !== null && this.positionMs >= this.clipEndMs) {
      this.clipEndMs = null;
      this.halt();
    }
  }

  // Whether a start's time has moved on from where it began. One sent back
  // to the position for it can tick on a millisecond after its seek and
  // stand, its sound clock stopped: it has moved on only past that, and
  // until then its `back` watch reads the file afresh if it stands.
  private movedOn(p: Extract<Phase, { name: 'starting' }>): boolean {
    const movedMs = Math.abs(this.positionMs - p.fromMs);
    return p.back === null ? movedMs > 0 : movedMs >= SEEK_WOBBLE_MS;
  }

  // Gives everything back; the store is not used after.
  stop(): void {
    this.unload();
    this.letGo();
  }
}

// The page's own storage, where the engine gives it one.
function pageStorage(): SpeedKeeping | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// The speed kept last, where it is one of SPEEDS; else 1.
function keptSpeed(speed: SpeedKeeping | null): number {
  let kept: string | null = null;
  try {
    kept = speed?.getItem(SPEED_KEY) ?? null;
  } catch {
    return 1;
  }
  const rate = Number(kept);
  return kept !== null && (SPEEDS as readonly number[]).includes(rate) ? rate : 1;
}

// The speed `media` plays at, and keeps through its next load().
function setSpeed(media: Media, rate: number): void {
  media.defaultPlaybackRate = rate;
  media.playbackRate = rate;
}

// Lets an element that has no file yet sound later: played within the
// press, and paused at once.
function grantSound(media: Media): Media {
  media.play().catch(() => undefined);
  media.pause();
  return media;
}

// Stops an element and lets go of its file and its sound output.
function empty(media: Media): void {
  media.pause();
  media.removeAttribute('src');
  media.load();
}

export const player = new PlayerStore();
