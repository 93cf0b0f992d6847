// Plays a meeting's mix.flac through the asset scheme with the page's own
// audio helper (src/lib/meeting_audio.ts, built into meeting_audio.js), under the content policy of the program's own page, once
// the play button is pressed (a page may start sound only after a person's
// click), and checks that a file outside the meetings folder is refused
// whether reached by "../", by an encoded "../" or by a symbolic link, and
// that the blob address is given back once the player moves on.
// media_session.sh makes the files and presses the button; the result goes
// to the command `report`.
'use strict';

const kMeeting = '01JFMEET000000000000000000';
const kPlayLimitMs = 30000;
const player = document.getElementById('player');

// How fetching `url` fares: { kind: 'read', bytes } or { kind: 'refused' }.
async function fetchOutcome(url) {
  let outcome;
  try {
    const response = await fetch(url);
    outcome = response.ok ? { kind: 'read', bytes: (await response.arrayBuffer()).byteLength }
                          : { kind: 'refused', status: response.status };
  } catch (error) {
    outcome = { kind: 'refused', error: String(error) };
  }
  note(`fetch ${url} -> ${JSON.stringify(outcome)}`);
  return outcome;
}

async function checkRefusals(failures, folder) {
  const meeting = `${folder}/${kMeeting}`;
  for (const [label, url] of [
    ['../ out of meetings', meetingAudio.assetUrl(`${meeting}/../../outside.flac`)],
    ['encoded ../ out of meetings', meetingAudio.assetUrl(meeting) + '/%2e%2e/%2e%2e/outside.flac'],
    ['link out of meetings', meetingAudio.assetUrl(`${meeting}/link.flac`)],
    ['missing meeting file', meetingAudio.assetUrl(`${meeting}/none.flac`)],
  ]) {
    const outcome = await fetchOutcome(url);
    check(failures, `${label} refused ${JSON.stringify(outcome)}`, outcome.kind === 'refused');
  }
  let opened = null;
  try {
    opened = await meetingAudio.open(`${meeting}/link.flac`);
  } catch (error) {
    note(`open link.flac -> ${error.message}`);
  }
  check(failures, 'meetingAudio.open refused the link', opened === null);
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
    const timer = setTimeout(() => settle({ kind: 'stuck' }), kPlayLimitMs);
    const listening = { signal: round.signal };
    player.addEventListener('ended', () => settle({ kind: 'ended', duration: player.duration }), listening);
    player.addEventListener('error', () => settle({ kind: 'error', code: player.error && player.error.code }), listening);
    player.play().catch((error) => settle({ kind: 'not played', error: String(error) }));
  });
}

async function playAndGiveBack(failures, audio) {
  const mix = await playOutcome();
  check(failures, `mix.flac played ${JSON.stringify(mix)}`, mix.kind === 'ended' && Math.abs(mix.duration - 2) < 0.1);
  // The player moves on: the blob address is given back.
  const emptied = new Promise((resolve) => player.addEventListener('emptied', resolve, { once: true }));
  player.removeAttribute('src');
  player.load();
  await emptied;
  await new Promise((resolve) => setTimeout(resolve, 0));
  const after = await fetchOutcome(audio.url);
  check(failures, `blob address given back ${JSON.stringify(after)}`, after.kind === 'refused');
}

(async () => {
  const failures = [];
  const report = () => invoke('report', { result: failures.length === 0 ? 'PASS' : 'FAIL ' + failures.join(', ') });
  try {
    const folder = await invoke('media_folder');
    check(failures, 'media folder', folder.ok && folder.value.endsWith('/meetings'));
    if (failures.length > 0) return report();
    await checkRefusals(failures, folder.value);
    const mixPath = `${folder.value}/${kMeeting}/mix.flac`;
    const read = await fetchOutcome(meetingAudio.assetUrl(mixPath));
    check(failures, `mix.flac read whole ${JSON.stringify(read)}`, read.kind === 'read' && read.bytes > 1000);
    // Fetched before the press, so that playing starts within the click.
    const audio = await meetingAudio.load(player, mixPath);
    note(`loaded ${audio.url}`);
    const button = document.getElementById('play');
    button.addEventListener('click', async () => {
      note('play pressed');
      try {
        await playAndGiveBack(failures, audio);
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
