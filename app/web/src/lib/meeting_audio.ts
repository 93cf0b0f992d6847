// A meeting's audio for the page's player. The web view's media player
// cannot read the program's own schemes, and a recording read whole into a
// blob is held in the page's memory and is sometimes parsed from its middle
// (no duration, no seeking). So the program serves the meetings folder
// read-only to the player over a loopback address of its own, which it gives
// each of its pages before their scripts run (`__corvaneMediaAddress`) and
// which answers byte ranges: the player reads a long recording as it plays
// and seeks in it. A file the program refuses (outside the meetings folder,
// missing) fails in the player, which then says it could not open it; a
// player that cannot reach the program's server says that instead, since
// the file itself may well be fine.
//
// The window's bridge probe loads a build of this file as a plain script
// (the global `meetingAudio`), so it stays free of imports.

export const COULD_NOT_OPEN = 'The app could not open this recording.';
export const COULD_NOT_REACH = 'The player could not reach this recording. Try again, or restart the app if this goes on.';
// A Play that read the file and stood at its moment twice over.
export const COULD_NOT_REACH_MOMENT = 'The player could not reach this moment of the recording. Try again, or play it from another moment.';

// The media server's address, as the program gave it to this page.
function mediaAddress(): string | null {
  const address = (globalThis as { __corvaneMediaAddress?: unknown }).__corvaneMediaAddress;
  return typeof address === 'string' && address !== '' ? address : null;
}

// The player's address of a file, by its absolute path; none where the
// program serves no media.
export function mediaUrl(path: string): string | null {
  const address = mediaAddress();
  return address === null ? null : address + path.split('/').map(encodeURIComponent).join('/');
}
