import { afterEach, describe, expect, it, vi } from 'vitest';
import { COULD_NOT_OPEN, COULD_NOT_REACH, COULD_NOT_REACH_MOMENT } from '../../src/lib/meeting_audio';
import { PlayerStore } from '../../src/stores/player.svelte';
import { FakeMedia, fakePlayer, KeptStorage, ManualFrames, MIX } from './meeting_fixtures';
import { settle } from './fake_bridge';

const CLIP = '/data/meetings/X/clip.flac';
let store: PlayerStore;
let fake: ReturnType<typeof fakePlayer>;

function player(speed?: KeptStorage) {
  fake = fakePlayer(speed);
  store = new PlayerStore(fake.options);
  return fake;
}

// The element the player plays now plays on in step with the clock, a
// frame every 16 ms, for `ms`.
function playOn(frames: ManualFrames, ms: number): void {
  for (let at = 0; at < ms; at += 16) {
    fake.media.currentTime += 0.016 * fake.media.playbackRate;
    frames.step();
  }
}

// The warm-up's return lands, and its time ticks on a millisecond and stands.
function landsThenStands(frames: ManualFrames): void {
  fake.media.dispatchEvent(new Event('seeked'));
  fake.media.currentTime += 0.001;
  frames.step();
  frames.step(100);
}

// The warm-up plays through, goes back, and pauses where the person is.
function warmsUp(frames: ManualFrames): void {
  playOn(frames, 520);
  landsThenStands(frames);
  playOn(frames, 260);
}

// A file read at 30 s, ending soon after, whose warm-up played through and
// whose return landed.
function returnLanded(): ReturnType<typeof fakePlayer> {
  player();
  store.load(MIX, { atMs: 30_000 });
  fake.media.loadedWith(40);
  playOn(fake.frames, 520);
  fake.media.dispatchEvent(new Event('seeked'));
  return fake;
}

// A file played from its start and paused at 12 s.
async function pausedAt12(): Promise<void> {
  store.playFile(MIX);
  fake.media.loadedWith(180);
  await settle();
  fake.media.reach(12);
  store.pause();
}

afterEach(() => store?.stop());

describe('loading', () => {
  it('waits at the moment asked for until the file is read, then plays from there when asked before', async () => {
    const { media } = player();
    store.load(MIX, { atMs: 61_000, durationMs: 120_000 });
    store.play();
    await settle();
    expect(media.src).toBe(`media:${MIX}`);
    expect(store.positionMs).toBe(61_000);
    expect(store.playing).toBe(false);

    media.loadedWith(125);
    expect(media.currentTime).toBe(61);
    expect(store.ready).toBe(true);
    expect(store.durationMs).toBe(125_000);
    await settle();
    expect(store.playing).toBe(true);
  });

  it('moves from the meeting to a clip and back, a late word about the file before no failure of this one', async () => {
    const { media } = player();
    store.load(MIX);
    media.loadedWith(300);
    store.playFile(CLIP, 0, 2000);
    expect(media.src).toBe(`media:${CLIP}`);
    expect(store.ready).toBe(false);
    store.playFile(MIX, 10_000);
    expect(media.src).toBe(`media:${MIX}`);
    expect(store.positionMs).toBe(10_000);

    // The file before, emptied, tells of an error late.
    media.src = 'media:gone';
    media.dispatchEvent(new Event('error'));
    expect(store.error).toBeNull();
    store.unload();
    expect(media.src).toBe('');
    expect(store.path).toBeNull();
  });

  it('tells a file the player cannot reach from one it cannot read, and reads it again when asked', async () => {
    const { media, files } = player();
    // No address: the program serves no files, and the file may be fine.
    files.refused.add(MIX);
    expect(store.load(MIX)).toBe(false);
    expect(store.error).toBe(COULD_NOT_REACH);
    expect(media.src).toBe('');

    files.refused.clear();
    store.retry();
    expect(store.error).toBeNull();
    expect(media.src).toBe(`media:${MIX}`);
    // Refused by the program's server: the player fails on it.
    media.dispatchEvent(new Event('error'));
    expect(store.error).toBe(COULD_NOT_OPEN);
    store.retry();
    expect(store.error).toBeNull();
    expect(media.src).toBe(`media:${MIX}`);
    // The connection to the server failed under the player.
    media.error = { code: 2 };
    media.dispatchEvent(new Event('error'));
    expect(store.error).toBe(COULD_NOT_REACH);
  });
});

describe('a recording the program gets ready', () => {
  it('reads nothing of it while it is rewritten, holds a Play and the moment moved to, and plays once it is read', async () => {
    const { media, made } = player();
    store.prepare(MIX, { atMs: 10_000, durationMs: 3_600_000 });
    expect(store.preparing).toBe(true);
    expect(store.path).toBe(MIX);
    store.seek(1_800_000);
    store.play();
    await settle();
    expect(store.starting).toBe(true);
    expect(made.every((element) => !element.src)).toBe(true);
    expect(store.positionMs).toBe(1_800_000);

    store.load(MIX, { durationMs: 3_600_000, playableMs: 2_000_000 });
    expect(store.preparing).toBe(false);
    expect(media.src).toBe(`media:${MIX}`);
    media.loadedWith(3 * 3600);
    expect(media.currentTime).toBe(1800);
    expect(store.durationMs).toBe(2_000_000);
    await settle();
    expect(store.playing).toBe(true);
  });

  // The engine lets an element sound only once a press played it, and the
  // press is long over when the file is ready.
  it('plays a Play pressed while it waited in an element that press let sound', async () => {
    FakeMedia.soundNeedsAPress = true;
    try {
      const { media } = player();
      store.prepare(MIX, { atMs: 60_000 });
      FakeMedia.pressing = true;
      store.play();
      FakeMedia.pressing = false;
      await settle();
      store.load(MIX);
      media.loadedWith(3 * 3600);
      await settle();
      expect(store.error).toBeNull();
      expect(store.playing).toBe(true);
      expect(media.muted).toBe(false);
    } finally {
      FakeMedia.soundNeedsAPress = false;
      FakeMedia.pressing = false;
    }
  });

  it('keeps a Play paused while it waits from playing once it is read', async () => {
    const { media } = player();
    store.prepare(MIX);
    store.toggle();
    store.toggle();
    expect(store.starting).toBe(false);
    store.load(MIX);
    media.loadedWith(125);
    await settle();
    expect(store.playing).toBe(false);
  });
});

describe('playing', () => {
  it('follows the time every frame while playing and stops asking for frames when paused', async () => {
    const { media, frames } = player();
    store.load(MIX);
    media.loadedWith(60);
    store.play();
    await settle();
    media.currentTime = 12.345;
    frames.step();
    expect(store.positionMs).toBe(12_345);
    expect(frames.pending).toBe(1);
    store.pause();
    expect(store.playing).toBe(false);
    expect(frames.pending).toBe(0);
  });

  it('reads the file again and plays on from the position when a Play finds the engine lost its place', async () => {
    const { media, frames } = player();
    store.playFile(MIX);
    media.loadedWith(180);
    await settle();
    media.currentTime = 3.09;
    frames.step();
    store.pause();
    // The engine starts the next Play at 0 though nothing asked it to move.
    media.startsAt = 0;
    store.play();
    await settle();
    expect(store.ready).toBe(false);
    expect(store.positionMs).toBe(3090);
    media.loadedWith(180);
    await settle();
    expect(media.currentTime).toBe(3.09);
    expect(media.paused).toBe(false);
    expect(store.playing).toBe(true);
    // Lost again before moving: no second reading.
    store.pause();
    media.startsAt = 0;
    store.play();
    await settle();
    expect(store.ready).toBe(true);
    expect(store.playing).toBe(true);
  });

  // The engine's sound clock can stop for good under a seek: the element
  // says it plays, and its time never moves.
  it('reads the file again and plays on from the position when the time of a Play does not move, once per start, and answers a Play after it', async () => {
    vi.useFakeTimers();
    try {
      const { media, made } = player();
      const reads = () => made.reduce((sum, each) => sum + each.reads, 0);
      store.playFile(MIX, 40_000);
      media.loadedWith(180);
      await vi.advanceTimersByTimeAsync(0);
      expect(store.starting).toBe(true);
      // A slow start that moves is left alone.
      await vi.advanceTimersByTimeAsync(2500);
      media.reach(40.2);
      await vi.advanceTimersByTimeAsync(5000);
      expect(reads()).toBe(1);
      store.pause();

      store.play();
      await vi.advanceTimersByTimeAsync(3000);
      expect(reads()).toBe(2);
      expect(store.ready).toBe(false);
      media.loadedWith(180);
      await vi.advanceTimersByTimeAsync(0);
      expect(media.currentTime).toBe(40.2);
      expect(media.paused).toBe(false);
      // Stuck again before moving: no second reading, and the page says so.
      await vi.advanceTimersByTimeAsync(2999);
      expect(store.starting).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      expect(reads()).toBe(2);
      expect(store.starting).toBe(false);
      expect(store.error).toBe(COULD_NOT_REACH_MOMENT);
      expect(vi.getTimerCount()).toBe(0);
      // A Play after it answers: the file read again, played from the position.
      store.play();
      expect(store.error).toBeNull();
      expect(reads()).toBe(3);
      media.loadedWith(180);
      await vi.advanceTimersByTimeAsync(0);
      media.reach(40.5);
      await vi.advanceTimersByTimeAsync(16);
      expect(store.playing).toBe(true);
      expect(store.positionMs).toBe(40_500);
    } finally {
      vi.useRealTimers();
    }
  });

  // The engine copies a file it reads whole to a file of its own, at the
  // server's pace for as long as the page is open, unless the element
  // loops when it first reads the file; a recording that loops never ends.
  it('reads every file looping and plays it only once it no longer loops', async () => {
    const { media, made, frames } = player();
    store.load(MIX);
    media.loadedWith(60);
    await settle();
    store.play();
    await settle();
    made[1]!.currentTime = 0.5;
    frames.step();
    store.playFile(CLIP, 1000, 2000);
    media.loadedWith(30);
    await settle();
    expect(store.playing).toBe(true);
    expect(made.length).toBeGreaterThan(1);
    expect(made.map((each) => [each.loopedReads, each.loopedPlays, each.loop])).toEqual(made.map((each) => [each.reads, 0, false]));
  });

  // A server that takes the connection and never answers: no error, no
  // metadata, no play event.
  it('reads the file again when a fresh read stands from the Play, and tells it cannot reach one that stands again', async () => {
    vi.useFakeTimers();
    try {
      const { media, made } = player();
      const reads = () => made.reduce((sum, each) => sum + each.reads, 0);
      store.load(MIX, { atMs: 30_000 });
      media.loadedWith(180);
      await vi.advanceTimersByTimeAsync(0);
      store.pause();
      // The fresh element never reads its head.
      made[0]!.duration = Number.NaN;
      store.play();
      expect(store.starting).toBe(true);
      await vi.advanceTimersByTimeAsync(2999);
      expect(reads()).toBe(2);
      await vi.advanceTimersByTimeAsync(1);
      expect(reads()).toBe(3);
      expect(store.starting).toBe(false);
      expect(made[0]!.src).toBe('');
      await vi.advanceTimersByTimeAsync(3000);
      expect(store.error).toBe(COULD_NOT_REACH);
      expect(vi.getTimerCount()).toBe(0);
      // Try again reads it once more, from where the person was.
      store.retry();
      media.loadedWith(180);
      expect(store.ready).toBe(true);
      expect(store.positionMs).toBe(30_000);
    } finally {
      vi.useRealTimers();
    }
  });

  // A seek on a paused element can stop the engine's sound clock for good,
  // and a file read afresh for the Play after it takes a fifth of a second
  // or more: the element plays muted to go back there, as a warm-up's
  // return does, while the person sees it still.
  it.each([
    ['a pause', pausedAt12],
    ['a warm-up', async () => {
      store.load(MIX, { atMs: 12_000 });
      fake.media.loadedWith(180);
      warmsUp(fake.frames);
    }],
  ])('goes back to a position sought after %s in the same element, and a Play plays it at once from there', async (_, before) => {
    const { media, made, frames } = player();
    await before();
    expect(media.paused).toBe(true);
    // A moment off is no move.
    store.seek(media.currentTime * 1000 + 20);
    expect(media.paused).toBe(true);
    store.seek(95_000);
    expect(media.currentTime).toBe(94.75);
    expect(media.paused).toBe(false);
    expect(media.muted).toBe(true);
    media.dispatchEvent(new Event('timeupdate'));
    expect(store.positionMs).toBe(95_000);
    expect(store.playing).toBe(false);
    landsThenStands(frames);
    playOn(frames, 256);
    expect(media.paused).toBe(true);
    expect(media.muted).toBe(false);

    store.play();
    await settle();
    expect(made).toHaveLength(1);
    expect(media.paused).toBe(false);
    expect(media.muted).toBe(false);
    expect(Math.abs(media.currentTime - 95)).toBeLessThanOrEqual(0.03);
    frames.step();
    media.reach(95.3);
    expect(store.positionMs).toBe(95_300);
  });

  // On an output that suspends when idle, an element sent on to the
  // position by a seek on its return's seek can sound while its time
  // stands, and the clock with it: a Play during a return reads the file
  // afresh, and the clock follows the element heard from its first frame.
  it.each([
    ['the warm-up\'s return', async () => {
      store.load(MIX, { atMs: 30_000 });
      fake.media.loadedWith(40);
      await settle();
      playOn(fake.frames, 520);
    }],
    ['the return after a seek during a pause', async () => {
      await pausedAt12();
      store.seek(30_000);
      playOn(fake.frames, 48);
    }],
  ])('follows the element heard from its first frame for a Play during %s', async (_, returning) => {
    const { made, frames } = player();
    await returning();
    const back = made.at(-1)!;
    expect([back.muted, back.paused]).toEqual([true, false]);
    store.play();
    // The return lands, and its time stands.
    back.dispatchEvent(new Event('seeked'));
    frames.step();
    frames.step(100);
    expect(made.filter((each) => each.heard)).toEqual([]);
    expect(store.positionMs).toBe(30_000);
    await settle();
    const fresh = made.at(-1)!;
    expect(fresh).not.toBe(back);
    expect(made.filter((each) => each.heard)).toEqual([fresh]);
    expect(fresh.currentTime).toBe(30);
    fresh.currentTime = 30.016;
    frames.step();
    expect(store.positionMs).toBe(30_016);
    expect(store.playing).toBe(true);
  });

  // A seek while playing can stop the engine's sound clock for good: the
  // time stands at the moment sought, or ticks a millisecond and stands.
  it.each([
    ['stands', 0],
    ['ticks on a millisecond and stands', 0.001],
  ])('reads the file afresh at the moment sought while playing, heard, when the time %s there', async (_, tick) => {
    vi.useFakeTimers();
    try {
      const { made, frames } = player();
      store.playFile(MIX, 12_000);
      made[0]!.loadedWith(180);
      await vi.advanceTimersByTimeAsync(0);
      playOn(frames, 100);
      expect(store.playing).toBe(true);
      store.seek(90_000);
      const sought = made.at(-1)!;
      expect(sought.currentTime).toBe(90);
      sought.currentTime += tick;
      frames.step();
      await vi.advanceTimersByTimeAsync(1999);
      expect(made).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(made).toHaveLength(2);
      const fresh = made[1]!;
      expect(sought.paused, 'the element that stood, held').toBe(true);
      fresh.loadedWith(180);
      await vi.advanceTimersByTimeAsync(0);
      expect([fresh.paused, fresh.muted, fresh.currentTime]).toEqual([false, false, 90 + tick]);
      fresh.currentTime = 90.05;
      frames.step();
      expect(store.positionMs).toBe(90_050);
      expect(store.error).toBeNull();
      // One that moves on after its seek is left playing in its element.
      store.seek(30_000);
      playOn(frames, 100);
      await vi.advanceTimersByTimeAsync(3000);
      expect(made).toHaveLength(2);
      expect(store.positionMs).toBeGreaterThan(30_000);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  // Play where the recording ends starts it again from its beginning, on
  // an element that played to its end and on a page opened at the end.
  it.each([
    ['played to its end', async () => {
      store.playFile(MIX);
      fake.media.loadedWith(60);
      await settle();
      fake.media.reach(1);
      fake.media.reach(60);
      fake.media.paused = true;
      fake.media.dispatchEvent(new Event('pause'));
      fake.media.dispatchEvent(new Event('ended'));
      expect(store.playing).toBe(false);
      expect(store.positionMs).toBe(60_000);
      store.play();
    }],
    ['opened at its end', async () => {
      store.load(MIX, { atMs: 60_000, durationMs: 60_000 });
      store.play();
      fake.media.loadedWith(60);
    }],
  ])('plays from the beginning when Play comes at the end, %s', async (_, atTheEnd) => {
    const { media, frames } = player();
    await atTheEnd();
    await settle();
    expect(media.currentTime).toBe(0);
    media.dispatchEvent(new Event('seeked'));
    expect(store.positionMs).toBe(0);
    expect(store.playing).toBe(true);
    playOn(frames, 500);
    expect(media.muted).toBe(false);
    expect(store.positionMs).toBeGreaterThan(0);
    expect(store.positionMs).toBeLessThan(1000);
  });

  it('plays a clip from its start and stops at its end', async () => {
    const { media } = player();
    media.refusePlay = false;
    store.playFile(CLIP, 4000, 6500);
    media.loadedWith(30);
    await settle();
    expect(media.currentTime).toBe(4);
    expect(store.playing).toBe(true);
    media.reach(6.6);
    expect(media.paused).toBe(true);
    expect(store.playing).toBe(false);
    // Playing on from there is not cut at the clip's end again.
    store.play();
    await settle();
    media.reach(8);
    expect(media.paused).toBe(false);
  });

  it('keeps the speed across files, clamps a seek to the recording and tells a refused play', async () => {
    const { media } = player();
    store.setRate(1.5);
    store.load(MIX, { durationMs: 20_000 });
    expect(media.playbackRate).toBe(1.5);
    media.loadedWith(20);
    store.seek(-5);
    expect(store.positionMs).toBe(0);
    store.seek(99_000);
    expect(store.positionMs).toBe(20_000);
    media.refusePlay = true;
    store.playFrom(1000);
    await settle();
    expect(store.error).toBe(COULD_NOT_OPEN);
  });
});

// An element's load() puts its speed back to its default: every element the
// player reads a file into plays at the speed shown, whenever it was chosen.
describe('speed', () => {
  // Each road to the element heard, the speed chosen where `choose` stands.
  const roads: [string, (choose: () => void) => Promise<void>][] = [
    ['a warmed-up element', async (choose) => {
      choose();
      store.load(MIX);
      fake.media.loadedWith(60);
      warmsUp(fake.frames);
      store.play();
    }],
    ['one read afresh for a Play during the warm-up', async (choose) => {
      store.load(MIX);
      fake.media.loadedWith(60);
      choose();
      store.play();
    }],
    ['one played after a seek during a pause', async (choose) => {
      store.playFile(MIX);
      fake.media.loadedWith(180);
      await settle();
      fake.media.reach(3);
      store.pause();
      choose();
      store.seek(90_000);
      store.play();
    }],
    ['one read again for a Play that lost its place', async (choose) => {
      choose();
      store.playFile(MIX);
      fake.media.loadedWith(180);
      await settle();
      fake.media.reach(3);
      store.pause();
      fake.media.startsAt = 0;
      store.play();
      await settle();
      fake.media.loadedWith(180);
    }],
  ];

  it.each(roads)('plays %s at the speed chosen', async (_, road) => {
    player();
    await road(() => store.setRate(2));
    await settle();
    expect(store.playing).toBe(true);
    expect(fake.media.paused).toBe(false);
    expect(fake.media.playbackRate).toBe(2);
  });

  it('plays at the speed chosen after the page is reloaded, and at 1× where what was kept is no speed it offers', async () => {
    const page = new KeptStorage();
    player(page);
    store.setRate(2);
    store.stop();
    player(page);
    expect(store.rate).toBe(2);
    store.playFile(MIX);
    fake.media.loadedWith(60);
    await settle();
    expect(fake.media.playbackRate).toBe(2);

    for (const kept of ['9', 'fast', '']) {
      page.items.set([...page.items.keys()][0]!, kept);
      store.stop();
      player(page);
      expect(store.rate, `kept "${kept}"`).toBe(1);
    }
  });
});

// The engine holds a file's first Play still for as long as the file sat
// read, so a file loaded only to be ready plays muted until its sound
// output is seen to run.
describe('warming up', () => {
  // The engine reads ahead of where a paused element stands until it holds
  // 2 % of the file, and a seek throws that away: a page left open would
  // read megabytes of a long recording for nothing.
  it('warms up a long file just read muted near its end and waits there, the position the person\'s', async () => {
    const { media, frames } = player();
    store.load(MIX, { atMs: 61_000 });
    media.loadedWith(125);
    await settle();
    expect(media.currentTime).toBe(120);
    expect(media.muted).toBe(true);
    expect(media.paused).toBe(false);
    // A seek meanwhile only moves the position.
    store.seek(70_000);
    expect(media.currentTime).toBe(120);
    playOn(frames, 520);
    expect(media.paused).toBe(true);
    expect(media.muted).toBe(false);
    expect(media.currentTime).toBeGreaterThan(120.5);
    expect(store.positionMs).toBe(70_000);
    expect(store.playing).toBe(false);
    expect(frames.pending).toBe(0);
  });

  // Going back there muted first, a Play during the return would read the
  // file afresh.
  it.each([
    ['Play', () => store.play(), 0],
    ['a turn', () => store.playFrom(80_000), 80],
    ['a clip', () => store.playFile(MIX, 80_000, 90_000), 80],
  ])('sends the element parked near the end to the position for %s, heard from its seek, in the same element', async (_, press, atS) => {
    const { media, made, frames } = player();
    store.load(MIX);
    media.loadedWith(125);
    playOn(frames, 520);
    expect(media.paused).toBe(true);
    press();
    await settle();
    expect(made).toHaveLength(1);
    expect(media.currentTime).toBe(atS);
    expect(media.paused).toBe(false);
    expect(store.starting).toBe(true);
    media.dispatchEvent(new Event('seeking'));
    expect(media.muted).toBe(false);
    media.dispatchEvent(new Event('seeked'));
    media.reach(atS + 0.4);
    expect(store.positionMs).toBe(atS * 1000 + 400);
    expect(store.playing).toBe(true);
    expect(made).toHaveLength(1);
  });

  // On a null sink's first page after a while the warm-up's time runs on
  // the engine's guess, stands for the sound server's block, then moves in
  // step: a Play then finds the output running, and a new element would
  // wait for the server again.
  it.each([
    ['only on the engine\'s guess', 0, 2],
    ['in step past the guess', 112, 1],
  ])('plays for a Play during the warm-up whose time moved %s the element read already', async (_, inStepMs, elements) => {
    const { media, made, frames } = player();
    store.load(MIX);
    media.loadedWith(125);
    await settle();
    playOn(frames, 208);
    frames.step(700);
    frames.step();
    playOn(frames, inStepMs);
    expect(media.muted).toBe(true);
    store.play();
    await settle();
    expect(made).toHaveLength(elements);
    const heard = made.at(-1)!;
    expect(heard.currentTime).toBe(0);
    expect(heard.paused).toBe(false);
    expect(store.starting).toBe(true);
    heard.dispatchEvent(new Event('seeking'));
    expect(heard.muted).toBe(false);
  });

  it('warms up a file cut short where the person is: a seek in it is read frame by frame', async () => {
    const { media } = player();
    store.load(MIX, { atMs: 30_000, playableMs: 100_000 });
    media.loadedWith(125);
    await settle();
    expect(media.currentTime).toBe(30);
    expect(media.muted).toBe(true);
  });

  it('plays a file ending soon after the position muted until the output has played through, goes back, and waits, heard, where the person put it', async () => {
    const { media, made, frames } = player();
    store.load(MIX, { atMs: 61_000 });
    media.loadedWith(75);
    await settle();
    expect(media.muted).toBe(true);
    expect(media.paused).toBe(false);
    // Nothing of it shows: the player stands still and waits for a Play.
    expect(store.playing).toBe(false);
    store.seek(70_000);
    // Before the sound server reads the output the time runs ahead on a
    // guess for as long as the engine's buffer, stands for the server's
    // block, then moves in jumps: no proof yet.
    playOn(frames, 250);
    frames.step(900);
    media.currentTime += 0.256;
    frames.step();
    frames.step(250);
    media.currentTime += 0.256;
    frames.step();
    expect(media.muted).toBe(true);
    expect(media.paused).toBe(false);
    // Half a second in step, it goes back, still playing, to just before
    // the person's position: a seek's flush just after a pause can stop the
    // engine's sound clock for good.
    playOn(frames, 500);
    expect(media.currentTime).toBe(69.75);
    expect(media.paused).toBe(false);
    expect(media.muted).toBe(true);
    // A seek meanwhile sends it back there again.
    store.seek(72_000);
    expect(media.currentTime).toBe(71.75);
    // It pauses once its time has moved on in step from where the seek
    // landed, at the person's position; a tick that stands is no proof.
    frames.step();
    landsThenStands(frames);
    playOn(frames, 160);
    expect(media.paused).toBe(false);
    playOn(frames, 96);
    expect(media.paused).toBe(true);
    expect(media.muted).toBe(false);
    expect(media.currentTime).toBeCloseTo(72.007, 3);
    expect(store.positionMs).toBe(72_000);
    expect(store.playing).toBe(false);
    expect(frames.pending).toBe(0);

    // A Play plays it at once, heard, from there.
    store.play();
    await settle();
    expect(made).toHaveLength(1);
    expect(media.paused).toBe(false);
    expect(media.muted).toBe(false);
    expect(store.starting).toBe(true);
    media.reach(72.5);
    expect(store.positionMs).toBe(72_500);
    expect(store.starting).toBe(false);
  });

  it('pauses a return to the start only once its time has moved in step a while', async () => {
    const { media, made, frames } = player();
    store.load(MIX);
    media.loadedWith(12);
    playOn(frames, 520);
    expect(media.currentTime).toBe(0);
    landsThenStands(frames);
    playOn(frames, 192);
    expect(media.paused).toBe(false);
    playOn(frames, 16);
    expect(media.paused).toBe(true);
    expect(store.positionMs).toBe(0);
    store.play();
    await settle();
    expect(made).toHaveLength(1);
    expect(media.paused).toBe(false);
  });

  // A long file waits near its end and goes to the position at the Play. A
  // short one goes back to the position: its return lands before it to have
  // moved in step when it reaches it, which at the start it cannot, so it
  // pauses a fifth of a second in.
  it.each([
    [0, 125, true],
    [90_000, 125, true],
    [0, 12, true],
    [90_000, 95, false],
  ])('plays from the position shown, %i ms of %i s, in the warmed-up element', async (atMs, seconds, goesBack) => {
    const { media, made, frames } = player();
    store.load(MIX, { atMs });
    media.loadedWith(seconds);
    warmsUp(frames);
    expect(media.paused).toBe(true);
    store.play();
    await settle();
    // Heard from the start of the seek that sends it there: unmuted only
    // once it landed, a Play from 0:00 lost the output's first block, and
    // unmuted before, it sounded where it stood.
    expect(media.muted).toBe(goesBack);
    expect(Math.abs(media.currentTime * 1000 - atMs)).toBeLessThanOrEqual(30);
    if (goesBack) {
      media.dispatchEvent(new Event('seeking'));
      expect(media.muted).toBe(false);
      media.dispatchEvent(new Event('seeked'));
    }
    expect(made).toHaveLength(1);
    expect(media.muted).toBe(false);
    expect(media.paused).toBe(false);
    expect(Math.abs(media.currentTime * 1000 - atMs)).toBeLessThanOrEqual(30);
  });

  // A seek can stop the engine's sound clock for good, and the start's
  // watch would find it only after seconds.
  it.each([
    ['never lands', () => {}],
    ['lands and stands', () => fake.media.dispatchEvent(new Event('seeked'))],
    ['lands, ticks on a millisecond and stands', () => {
      fake.media.dispatchEvent(new Event('seeked'));
      fake.media.currentTime += 0.001;
      fake.frames.step();
    }],
  ])('reads the file afresh for a Play whose element went back to the start and %s', async (_, then) => {
    vi.useFakeTimers();
    try {
      const { media, made, frames } = player();
      store.load(MIX);
      media.loadedWith(125);
      warmsUp(frames);
      store.play();
      then();
      await vi.advanceTimersByTimeAsync(499);
      expect(made).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(made).toHaveLength(2);
      expect(made[0]!.paused).toBe(true);
      expect(made[1]!.currentTime).toBeCloseTo(0, 2);
      expect(made[1]!.paused).toBe(false);
      expect(made[1]!.muted).toBe(false);
      expect(store.starting).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reads the file afresh to warm up again when its return stands, before any Play', async () => {
    const { made, frames } = returnLanded();
    for (let ms = 0; ms < 1900; ms += 100) frames.step(100);
    expect(made).toHaveLength(1);
    frames.step(100);
    expect(made).toHaveLength(2);
    await settle();
    const [stood, fresh] = made;
    expect(stood!.paused).toBe(true);
    expect(fresh!.muted).toBe(true);
    expect(fresh!.paused).toBe(false);
    expect(fresh!.currentTime).toBe(30);
    warmsUp(frames);
    expect(fresh!.paused).toBe(true);
    expect(stood!.src).toBe('');
    store.play();
    await settle();
    expect(made).toHaveLength(2);
    expect(fresh!.paused).toBe(false);
    expect(fresh!.muted).toBe(false);
  });

  it('reads the file afresh at the position for a Play when its return was stopped under it', async () => {
    const { media, made } = returnLanded();
    media.paused = true;
    media.dispatchEvent(new Event('pause'));
    expect(media.muted).toBe(false);
    const at = store.positionMs / 1000;
    store.play();
    await settle();
    expect(made).toHaveLength(2);
    expect(made[1]!.currentTime).toBe(at);
    expect(made[1]!.paused).toBe(false);
    expect(made[0]!.src).toBe(`media:${MIX}`);
  });

  // A seek in the warm-up's element would wait for the sound server again:
  // the Play reads the file afresh while the warm-up's element, paused,
  // holds the output open until the new one plays.
  it.each([
    ['Play', () => store.play(), 0],
    ['Play from a turn', () => store.playFrom(20_000), 20],
  ])('plays from the position in a new element, heard, when %s comes during it', async (_, press, fromS) => {
    const { media, made, frames } = player();
    store.load(MIX);
    media.loadedWith(60);
    await settle();
    // Moved while no frame has looked yet.
    media.currentTime = 0.3;
    press();
    expect(store.playing).toBe(true);
    expect(store.starting).toBe(true);
    await settle();
    expect(made).toHaveLength(2);
    const [warm, fresh] = made;
    expect(warm!.paused).toBe(true);
    expect(warm!.src).toBe(`media:${MIX}`);
    expect(fresh!.src).toBe(`media:${MIX}`);
    expect(fresh!.muted).toBe(false);
    expect(fresh!.paused).toBe(false);
    expect(fresh!.currentTime).toBe(fromS);
    // Nothing the held element tells reaches the player.
    warm!.dispatchEvent(new Event('error'));
    expect(store.error).toBeNull();
    fresh!.currentTime = fromS + 0.5;
    frames.step();
    expect(store.positionMs).toBe(fromS * 1000 + 500);
    expect(store.starting).toBe(false);
    expect(warm!.src).toBe('');
  });

  // A Play during the warm-up, and a pause before the new element is read.
  function pausedBeforeRead(media: ReturnType<typeof fakePlayer>['media']): void {
    store.load(MIX);
    media.loadedWith(12);
    store.play();
    store.pause();
  }

  it('gives the held element back when the file is left or paused before the new one plays', async () => {
    const { media, made, frames } = player();
    store.load(MIX);
    media.loadedWith(12);
    store.play();
    store.unload();
    expect(made[0]!.src).toBe('');

    pausedBeforeRead(media);
    expect(store.playing).toBe(false);
    expect(store.starting).toBe(false);
    // Read, the new element warms up in its turn, and that proves the output.
    await settle();
    const fresh = made[made.length - 1]!;
    expect(fresh.muted).toBe(true);
    expect(made[made.length - 2]!.src).toBe(`media:${MIX}`);
    playOn(frames, 520);
    fresh.dispatchEvent(new Event('seeked'));
    expect(made[made.length - 2]!.src).toBe(`media:${MIX}`);
    playOn(frames, 220);
    expect(made[made.length - 2]!.src).toBe('');
    expect(fresh.paused).toBe(true);
    expect(fresh.muted).toBe(false);
  });

  it('holds only the newest warm element when a Play comes during the warm-up of one read afresh', async () => {
    const { media, made } = player();
    pausedBeforeRead(media);
    await settle();
    const [first, second] = made;
    expect(second!.muted).toBe(true);
    store.play();
    await settle();
    expect(made).toHaveLength(3);
    expect(first!.src).toBe('');
    expect(second!.src).toBe(`media:${MIX}`);
    expect(second!.paused).toBe(true);
    made[2]!.reach(0.4);
    expect(second!.src).toBe('');
  });

  // Under fake timers a warm-up's limit shows as a timer left.
  function warmingUp(): ReturnType<typeof fakePlayer> {
    vi.useFakeTimers();
    player();
    fake.media.pauseLater = true;
    store.load(MIX, { atMs: 5000 });
    fake.media.loadedWith(60);
    fake.media.currentTime = 5.5;
    fake.frames.step();
    expect(fake.media.muted).toBe(true);
    return fake;
  }

  it('ends on a new file at once, before the element tells of its pause', () => {
    try {
      const { media, frames } = warmingUp();
      store.load(CLIP);
      expect(frames.pending).toBe(0);
      expect(vi.getTimerCount()).toBe(0);
      expect(media.muted).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['a pause', () => store.pause()],
    ['the end of the file', () => {
      fake.media.paused = true;
      fake.media.dispatchEvent(new Event('ended'));
    }],
  ])('ends on %s during it, the person left where they stand, and nothing of it goes on', async (_, during) => {
    try {
      const { media, made, frames } = warmingUp();
      during();
      for (let i = 0; i < 3; i++) await Promise.resolve();
      expect(frames.pending).toBe(0);
      expect(vi.getTimerCount()).toBe(0);
      expect(media.muted).toBe(false);
      expect(media.paused).toBe(true);
      expect(store.positionMs).toBe(5000);
      expect(store.playing).toBe(false);
      // A Play now plays, heard, from there, in the file read afresh.
      store.play();
      for (let i = 0; i < 3; i++) await Promise.resolve();
      expect(made).toHaveLength(2);
      expect(media.currentTime).toBe(5);
      expect(media.muted).toBe(false);
      expect(store.playing).toBe(true);
      expect(store.starting).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('is left out for a file asked to play at once, and ends quietly when the time never moves or the file fails', async () => {
    const { media } = player();
    store.playFile(CLIP, 2000, 4000);
    media.loadedWith(30);
    await settle();
    expect(media.muted).toBe(false);
    expect(store.playing).toBe(true);

    vi.useFakeTimers();
    try {
      store.load(MIX);
      media.loadedWith(60);
      expect(media.muted).toBe(true);
      vi.advanceTimersByTime(10_000);
      expect(media.paused).toBe(true);
      expect(media.muted).toBe(false);
      expect(store.error).toBeNull();
    } finally {
      vi.useRealTimers();
    }

    store.load(CLIP);
    media.loadedWith(30);
    media.dispatchEvent(new Event('error'));
    expect(store.error).toBe(COULD_NOT_OPEN);
    expect(media.muted).toBe(false);
    expect(store.playing).toBe(false);
  });
});

// A null sink left without a stream renders in blocks of two seconds, and
// the next page's first stream is heard only at the end of its block: the
// element of a file given back holds the output open for the next one's.
describe('the sound output between files', () => {
  it.each([
    ['warmed up', (frames: ManualFrames) => playOn(frames, 520)],
    ['played', async (frames: ManualFrames) => {
      store.play();
      await settle();
      fake.media.currentTime = 0.4;
      frames.step();
      expect(store.playing).toBe(true);
    }],
  ])('keeps the element of a page left, paused, until the next file is %s in one of its own', async (_, proves) => {
    const { media, made, frames } = player();
    store.load(MIX, { atMs: 20_000 });
    media.loadedWith(125);
    playOn(frames, 100);
    const left = made[0]!;
    expect(left.muted).toBe(true);
    store.unload();
    expect(left.paused).toBe(true);
    expect(left.src).toBe(`media:${MIX}`);
    expect(frames.pending).toBe(0);

    store.load(CLIP);
    expect(made).toHaveLength(2);
    media.loadedWith(30);
    expect(left.src).toBe(`media:${MIX}`);
    await proves(frames);
    expect(left.src).toBe('');
    expect(left.paused).toBe(true);
    expect(media.src).toBe(`media:${CLIP}`);
  });

  it('gives the element of a page left back after a while, at once when it never read its file, and when the player stops', () => {
    vi.useFakeTimers();
    try {
      const { media, made } = player();
      store.load(MIX);
      media.loadedWith(125);
      store.unload();
      vi.advanceTimersByTime(9_999);
      expect(made[0]!.src).toBe(`media:${MIX}`);
      vi.advanceTimersByTime(1);
      expect(made[0]!.src).toBe('');

      store.load(MIX);
      store.unload();
      expect(made.every((each) => each.src === '')).toBe(true);

      store.load(MIX);
      media.loadedWith(125);
      store.stop();
      expect(made.every((each) => each.src === '')).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
