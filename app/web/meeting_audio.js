// A meeting's audio for the page's players. The program serves the meetings
// folder read-only through its "asset" scheme, but the web view's media
// player cannot read that scheme: the file is fetched over it and played from
// a blob address, which is given back once the player has moved on to
// another source (or by `release`). A file the program refuses (outside the
// meetings folder, missing) rejects the promise; nothing is played.
'use strict';

const meetingAudio = (() => {
  // The asset address of a file, by its absolute path.
  function assetUrl(path) {
    return 'asset://localhost' + path.split('/').map(encodeURIComponent).join('/');
  }

  // { url, release() }: the file at `path` as a blob address.
  async function open(path) {
    let response;
    try {
      response = await fetch(assetUrl(path));
    } catch {
      throw new Error('The app could not open this recording.');
    }
    if (!response.ok) throw new Error('The app could not open this recording.');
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

  // Loads the file at `path` into `player` (an audio element) and answers
  // the opened audio; its blob address is released when the player is given
  // another source.
  async function load(player, path) {
    const audio = await open(path);
    const moved = () => {
      if (player.src === audio.url) return;  // the emptying of the source before this one
      player.removeEventListener('emptied', moved);
      audio.release();
    };
    player.addEventListener('emptied', moved);
    player.src = audio.url;
    return audio;
  }

  return { assetUrl, open, load };
})();
