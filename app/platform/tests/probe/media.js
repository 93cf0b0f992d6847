// Plays a meeting's mix.flac through the asset scheme, under the content
// policy of the program's own page, once the play button is pressed (a page
// may start sound only after a person's click), then checks that a file
// outside the meetings folder is refused whether reached by "../" or by a
// symbolic link. media_session.sh makes the files and presses the button;
// the result goes to the command `report`.
'use strict';

const kMeeting = '01JFMEET000000000000000000';
const kPlayLimitMs = 30000;
const player = document.getElementById('player');

// How the player fares with `src`: played to its end, failed to load, or
// neither within the limit.
function playOutcome(src) {
  return new Promise((resolve) => {
    const round = new AbortController();
    const settle = (outcome) => {
      if (round.signal.aborted) return;
      round.abort();
      clearTimeout(timer);
      note(`${src} -> ${JSON.stringify(outcome)}`);
      resolve(outcome);
    };
    const timer = setTimeout(() => settle({ kind: 'stuck' }), kPlayLimitMs);
    const listening = { signal: round.signal };
    player.addEventListener('ended', () => settle({ kind: 'ended', duration: player.duration }), listening);
    player.addEventListener('error', () => settle({ kind: 'error', code: player.error && player.error.code }), listening);
    player.src = src;
    note(`playing ${src}`);
    player.play().catch((error) => { if (error.name === 'NotAllowedError') settle({ kind: 'not allowed' }); });
  });
}

async function playAndTryOutside(failures, folder) {
  const asset = (path) => 'asset://localhost' + encodeURI(path);
  const meeting = `${folder}/${kMeeting}`;
  const mix = await playOutcome(asset(`${meeting}/mix.flac`));
  check(failures, `mix.flac played ${JSON.stringify(mix)}`, mix.kind === 'ended' && Math.abs(mix.duration - 2) < 0.1);
  for (const [label, src] of [
    ['../ out of meetings', asset(`${meeting}/../../outside.flac`)],
    ['encoded ../ out of meetings', asset(meeting) + '/%2e%2e/%2e%2e/outside.flac'],
    ['link out of meetings', asset(`${meeting}/link.flac`)],
  ]) {
    const refused = await playOutcome(src);
    check(failures, `${label} refused ${JSON.stringify(refused)}`, refused.kind === 'error');
  }
}

(async () => {
  const failures = [];
  const report = () => invoke('report', { result: failures.length === 0 ? 'PASS' : 'FAIL ' + failures.join(', ') });
  const folder = await invoke('media_folder');
  check(failures, 'media folder', folder.ok && folder.value.endsWith('/meetings'));
  if (failures.length > 0) return report();
  const button = document.getElementById('play');
  button.addEventListener('click', async () => {
    note('play pressed');
    try {
      await playAndTryOutside(failures, folder.value);
    } catch (error) {
      failures.push('exception ' + error);
    }
    await report();
  }, { once: true });
  button.disabled = false;
  note('ready to play');
})();
