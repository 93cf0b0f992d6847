// What the play benchmarks share: the bare web view's plays of a recording
// (bare_player.cpp) and a hold on the page's own media element.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { sourceDir, type World } from '../tests/roads/road';

const barePlayer = process.env.BENCH_BARE_PLAYER ?? join(sourceDir, 'build', 'app', 'bench-bare-player');

// Each try's first and second Play, in milliseconds.
export interface Starts {
  first: number[];
  second: number[];
}

// `tries` plays of `flac` in one bare window, each a media element of its
// own: from its own loopback server, its file: address, or an http: address.
// Each plays `waitMs` after its file was read.
export async function bare(
  w: World,
  flac: string,
  from: 'loopback' | 'file' | 'address',
  tries: number,
  waitMs: number,
): Promise<Starts> {
  const args = [flac, from === 'file' ? '--file' : '--loopback', String(tries), String(Math.round(waitMs))];
  const child = spawn(barePlayer, args, { env: w.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const starts: Starts = { first: [], second: [] };
  let text = '';
  await new Promise<void>((done, fail) => {
    child.stdout!.on('data', (chunk: Buffer) => (text += chunk.toString()));
    child.once('exit', () => (text.includes('done') ? done() : fail(new Error(`the bare player said: ${text}`))));
  });
  for (const line of text.split('\n').filter((l) => l.startsWith('{'))) {
    const figures = JSON.parse(line) as { first: number; second: number };
    starts.first.push(figures.first);
    starts.second.push(figures.second);
  }
  return starts;
}

// Hands the page's media element to the benchmark once it plays: the
// player keeps it outside the page, so its play() is watched. Each element
// also notes when it was last told to read its file (`__loadAt`) and when it
// then had the file's head (`__headAt`), by the page's clock.
export const WATCH_MEDIA = `
  if (!window.__watchingMedia) {
    window.__watchingMedia = true;
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () {
      window.__media = this;
      return play.call(this);
    };
    const load = HTMLMediaElement.prototype.load;
    HTMLMediaElement.prototype.load = function () {
      const media = this;
      media.__loadAt = performance.now();
      media.__headAt = null;
      media.addEventListener('loadedmetadata', () => (media.__headAt = performance.now()), { once: true });
      return load.call(this);
    };
  }`;
