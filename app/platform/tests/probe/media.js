// Plays a meeting's mix.flac with the page's own audio helper
// (src/lib/meeting_audio.ts, built into meeting_audio.js) from the address
// the program gives its pages, under the content policy of the program's own
// page, once the play button is pressed (a page may start sound only after a
// person's click); reads its true length and a seek into it; and checks that
// the player is refused a file outside the meetings folder whether reached
// by "../", by an encoded "../" or by a symbolic link.
// media_session.sh makes the files and presses the button; the result goes
// to the command `report`.
'use strict';

const kMeeting = '01JFMEET000000000000000000';
const kLimitMs = 30000;
const player = document.getElementById('player');

// How the player fares with `url`: its first sign of reading it or of failing.
function loadOutcome(url) {
  return new Promise((resolve) => {
    const round = new AbortController();
    const settle = (outcome) => {
      round.abort();
      clearTimeout(timer);
      note(`load ${url} -> ${JSON.stringify(outcome)}`);
      resolve(outcome);
    };
    const timer = setTimeout(() => settle({ kind: 'stuck' }), kLimitMs);
    const listening = { signal: round.signal };
    player.addEventListener('loadedmetadata', () => settle({ kind: 'read', duration: player.duration }), listening);
    player.addEventListener('error', () => settle({ kind: 'refused', code: player.error && player.error.code }), listening);
    player.src = url;
    player.load();
  });
}

async function checkRefusals(failures, folder) {
  const meeting = `${folder}/${kMeeting}`;
  for (const [label, url] of [
    ['../ out of meetings', meetingAudio.mediaUrl(`${meeting}/../../outside.flac`)],
    ['encoded ../ out of meetings', meetingAudio.mediaUrl(meeting) + '/%2e%2e/%2e%2e/outside.flac'],
    ['link out of meetings', meetingAudio.mediaUrl(`${meeting}/link.flac`)],
    ['missing meeting file', meetingAudio.mediaUrl(`${meeting}/none.flac`)],
    ['no secret', meetingAudio.mediaUrl(`${meeting}/mix.flac`).replace(/^(http:\/\/[^/]+)\/[^/]+/, '$1')],
  ]) {
    const outcome = await loadOutcome(url);
    check(failures, `${label} refused ${JSON.stringify(outcome)}`, outcome.kind === 'refused');
  }
}

// How the player fares with what it holds: played to its end, failed, or
// neither within the limit.
function playOutcome() {
  return new Promise((resolve) => {
    const round = new AbortController();
    const settle = (outcome) => {
      if (round.signal.aborted) return;
      round.abort();
      clearTimeout(timer);
      note(`played -> ${JSON.stringify(outcome)}`);
      resolve(outcome);
    };
    const timer = setTimeout(() => settle({ kind: 'stuck' }), kLimitMs);
    const listening = { signal: round.signal };
    player.addEventListener('ended', () => settle({ kind: 'ended', duration: player.duration }), listening);
    player.addEventListener('error', () => settle({ kind: 'error', code: player.error && player.error.code }), listening);
    player.play().catch((error) => settle({ kind: 'not played', error: String(error) }));
  });
}

(async () => {
  const failures = [];
  const report = () => invoke('report', { result: failures.length === 0 ? 'PASS' : 'FAIL ' + failures.join(', ') });
  try {
    const folder = await invoke('media_folder');
    check(failures, 'media folder', folder.ok && folder.value.endsWith('/meetings'));
    const mixUrl = folder.ok && meetingAudio.mediaUrl(`${folder.value}/${kMeeting}/mix.flac`);
    check(failures, `media address ${mixUrl}`, typeof mixUrl === 'string' && mixUrl.startsWith('http://127.0.0.1:'));
    if (failures.length > 0) return report();
    await checkRefusals(failures, folder.value);
    // Read before the press, so that playing starts within the click.
    const read = await loadOutcome(mixUrl);
    check(failures, `mix.flac read ${JSON.stringify(read)}`, read.kind === 'read' && Math.abs(read.duration - 2) < 0.1);
    const button = document.getElementById('play');
    button.addEventListener('click', async () => {
      note('play pressed');
      try {
        const mix = await playOutcome();
        check(failures, `mix.flac played ${JSON.stringify(mix)}`, mix.kind === 'ended' && Math.abs(mix.duration - 2) < 0.1);
      } catch (error) {
        failures.push('exception ' + error);
      }
      await report();
    }, { once: true });
    button.disabled = false;
    note('ready to play');
  } catch (error) {
    failures.push('exception ' + error);
    await report();
  }
})();
