// A meeting's audio for the page's player. The program serves the meetings
// folder read-only through its "asset" scheme, but the web view's media
// player cannot read that scheme: the file is fetched over it and played from
// a blob address, which is given back once the player has moved on to
// another source (or by `release`). A file the program refuses (outside the
// meetings folder, missing) rejects the promise; nothing is played.
//
// The window's bridge probe loads a build of this file as a plain script
// (the global `meetingAudio`), so it stays free of imports.

export const COULD_NOT_OPEN = 'The app could not open this recording.';

export interface OpenedAudio {
  url: string;
  release(): void;
}

// The asset address of a file, by its absolute path.
export function assetUrl(path: string): string {
  return 'asset://localhost' + path.split('/').map(encodeURIComponent).join('/');
}

// The file at `path` as a blob address.
export async function open(path: string): Promise<OpenedAudio> {
  let response: Response;
  try {
    response = await fetch(assetUrl(path));
  } catch {
    throw new Error(COULD_NOT_OPEN);
  }
  if (!response.ok) throw new Error(COULD_NOT_OPEN);
  const url = URL.createObjectURL(await response.blob());
  let released = false;
  return {
    url,
    release() {
      if (released) return;
      released = true;
      URL.revokeObjectURL(url);
    },
  };
}

// Loads the file at `path` into `player` (an audio element) and answers the
// opened audio; its blob address is released when the player is given
// another source.
export async function load(player: HTMLMediaElement, path: string): Promise<OpenedAudio> {
  const audio = await open(path);
  const moved = () => {
    // The emptying of the source before this one.
    if (player.src === audio.url) return;
    player.removeEventListener('emptied', moved);
    audio.release();
  };
  player.addEventListener('emptied', moved);
  player.src = audio.url;
  return audio;
}
