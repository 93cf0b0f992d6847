// The contract's other half, against the real program in its window: what
// answers only with the program's services running (call detection,
// dictation, the recorder and its ticker, voice enrolment, the models, the
// updater, the engine's breaker) and the events they send, every record
// checked against the page's types as the command-table half checks its own
// (tests/contract/records.ts). The commands go through the window's own
// bridge; the events are caught where the program hands them to the page.
// Install now answers with an update ready only on the self-update test
// build installed as an app, so that runs in a world of its own.
import { createHash } from 'node:crypto';
import { chmodSync, copyFileSync, cpSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { afterAll, describe, expect, it } from 'vitest';
import type { DetectStatus } from '../../src/bridge/types/detect';
import type { ImportScanView } from '../../src/bridge/types/import';
import type { ModelsOverview } from '../../src/bridge/types/models';
import type { UpdateStatusView } from '../../src/bridge/types/shell';
import { type Answer, Records, type Step } from '../contract/records';
import { pageAnswer } from './page_commands';
import { mcpTool, roadsOut, see, sourceDir, sql, until, useWorld } from './road';
import { program } from './session';
import { DOWNLOAD_PATH, FEED_PATH, startUpdateSite, updateProgram } from './update_site';

// The desktop's settings program, first on PATH, opens nothing.
const bin = join(roadsOut, 'contract-bin');
mkdirSync(bin, { recursive: true });
writeFileSync(join(bin, 'gnome-control-center'), '#!/bin/sh\nexit 0\n');
chmodSync(join(bin, 'gnome-control-center'), 0o755);

const world = useWorld('contract', {
  models: true,
  env: { PATH: `${bin}:${process.env.PATH ?? '/usr/bin:/bin'}`, XDG_CURRENT_DESKTOP: 'GNOME' },
});

const DICTATION = '01JD0000000000000000000051';
const INSTALLED_MODEL = 'parakeet-tdt-0.6b-v2-int8';
const SPARE_MODEL = 'parakeet-tdt-110m-int8';

// Keeps, for each event and each shape of payload (its keys, and theirs, an
// array by its first element), the latest payload: the recording's ten
// statuses a second cost nothing more as it runs, and each shape the
// program sent is still there to check.
const CATCH_EVENTS = `
  const shapes = (window.__contractEvents = new Map());
  const shape = (value) =>
    value === null ? 'null'
    : Array.isArray(value) ? '[' + (value.length ? shape(value[0]) : '') + ']'
    : typeof value === 'object' ? '{' + Object.keys(value).sort().map((key) => key + ':' + shape(value[key])).join(',') + '}'
    : typeof value;
  const inner = window.__corvane.event;
  window.__corvane.event = (name, payload) => {
    shapes.set(name + ' ' + shape(payload), [name, payload]);
    return inner(name, payload);
  };`;

async function caught(driver: WebDriver): Promise<[string, unknown][]> {
  return driver.executeScript<[string, unknown][]>('return [...window.__contractEvents.values()];');
}

function answer(driver: WebDriver, [command, args]: Step): Promise<Answer> {
  return pageAnswer(driver, command, args);
}

describe('the contract with the running program', () => {
  it('gives records and events that satisfy the page types while it records, dictates and enrols', async () => {
    const w = world();
    await sql(
      w,
      `INSERT INTO dictations (id, created_at, text, app, output, audio_ms, latency_ms, meeting_id)
         VALUES ('${DICTATION}', ${Date.now()}, 'Book the room', NULL, 'copy', 1200, 280, NULL);`,
    );
    const driver = await w.open();
    await see(driver, 'Meetings', 60);
    await driver.executeScript(CATCH_EVENTS);
    const records = new Records();
    const call = async (label: string, step: Step): Promise<unknown> => {
      const got = await answer(driver, step);
      records.answer(label, step, got);
      return got.value;
    };
    const seen = async (what: string, test: (name: string, payload: never) => boolean, seconds = 60) =>
      until(what, async () => (await caught(driver)).some(([name, payload]) => test(name, payload as never)), seconds);

    // Two sentences at the sound server's rate, for the microphone.
    const raw = join(w.out, 'speech.raw.wav');
    const speech = join(w.out, 'speech.wav');
    await w.sh('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', raw,
      'The quick brown fox jumps over the lazy dog. We agreed to ship the new recorder on Friday.']);
    await w.sh('sox', ['-D', raw, '-r', '48000', '-c', '1', speech, 'pad', '0.5', '0.5']);

    const detection = 'call detection';
    await until('call detection to run', async () => (await answer(driver, ['detect_status', {}])).ok);
    for (const step of [
      ['detect_status', {}],
      ['get_detect_settings', {}],
      ['set_detect_settings', { patch: { showCapsule: true } }],
      ['pause_detection', { minutes: 30 }],
      ['pause_detection', {}],
      ['set_always_on', { on: false }],
    ] satisfies Step[])
      await call(detection, step);
    // A copy of pacat (not a link: the sound server names the real file)
    // under a meeting app's name takes the microphone, and detection offers
    // to record its call.
    const apps = join(w.out, 'apps');
    mkdirSync(apps, { recursive: true });
    copyFileSync('/usr/bin/pacat', join(apps, 'zoom'));
    chmodSync(join(apps, 'zoom'), 0o755);
    const zoom = w.spawn(join(apps, 'zoom'), ['--record', '-d', 'mic']);
    const offered = await until('the offer of the call', async () =>
      (await caught(driver)).find(
        ([name, status]) => name === 'detect://status' && (status as DetectStatus).offer !== null,
      ),
    );
    await call(detection, ['detect_respond', { offerId: (offered[1] as DetectStatus).offer?.id, choice: 'not_this_one' }]);
    zoom.kill();

    const dictation = 'dictation';
    await until('dictation to run', async () => (await answer(driver, ['dictation_status', {}])).ok);
    for (const step of [
      ['dictation_status', {}],
      ['get_dictation_settings', {}],
      ['set_dictation_settings', { patch: { restoreClipboard: true } }],
      ['check_dictation_shortcut', { shortcut: 'Ctrl+Alt+D' }],
      ['pause_dictation_shortcut', { paused: true }],
      ['pause_dictation_shortcut', { paused: false }],
      ['request_dictation_permission', { kind: 'microphone' }],
      ['open_dictation_permission_settings', { kind: 'accessibility' }],
      ['copy_dictation', { id: DICTATION }],
      ['toggle_dictation', {}],
    ] satisfies Step[])
      await call(dictation, step);
    w.spawn('paplay', ['-d', 'micfeed', speech]);
    await seen('dictation listening', (name, state: { state?: string }) =>
      name === 'dictation://state' && state.state !== 'idle');
    await call(dictation, ['cancel_dictation', {}]);

    // Enrolment lends itself the microphone; what it heard is dropped.
    const voice = 'voice enrolment';
    await call(voice, ['enroll_start', {}]);
    w.spawn('paplay', ['-d', 'micfeed', speech]);
    await seen('the enrolment level', (name) => name === 'enroll://level');
    // Far less than the reading asks for: answered as too little speech.
    await call(voice, ['enroll_stop', { name: 'Ada Quinn' }]);
    const session = await call(voice, ['enroll_start', {}]);
    await call(voice, ['enroll_cancel', { session }]);

    const recording = 'a recording';
    const meetingId = (await call(recording, ['start_recording', { source: 'in_person' }])) as string;
    // Half a minute of another program's sound into the microphone, none
    // from the computer's own: the permission watch warns of the silence
    // after twenty seconds of it.
    const long = join(w.out, 'long.wav');
    await w.sh('sox', [speech, long, 'repeat', '5']);
    const player = w.spawn('paplay', ['-d', 'micfeed', long]);
    await seen('a status with the live turns', (name, status: { state?: string; liveTurns?: unknown[] }) =>
      name === 'recording://status' && status.state === 'recording' && (status.liveTurns?.length ?? 0) > 0);
    await seen('the warning of a silent computer', (name) => name === 'permission://needed', 90);
    player.kill();
    const mark = (await call(recording, ['mark_moment', { note: 'The launch date' }])) as { id: string };
    for (const step of [
      ['list_marks', { meetingId }],
      ['delete_mark', { id: mark.id }],
      ['set_recording_paused', { paused: true }],
      ['set_recording_paused', { paused: false }],
      ['recording_status', {}],
      ['stop_recording', {}],
    ] satisfies Step[])
      await call(recording, step);
    await seen('the pipeline’s progress', (name) => name === 'pipeline://progress');
    await until('the meeting ready', async () => (await sql(w, `SELECT status FROM meetings WHERE id = '${meetingId}'`)) === 'ready', 120);
    await call(recording, ['redetect_speakers', { meetingId }]);

    const models = 'the models';
    // A second copy of the installed model under a smaller one's name,
    // with the digest the program pins for it, is one nothing uses.
    const pins = readFileSync(join(sourceDir, 'lib/qarn-engine-proto/include/qarn_engine_proto/model_pins.hpp'), 'utf8');
    const digest = new RegExp(`"${SPARE_MODEL}", \\d+, "([0-9a-f]{64})"`).exec(pins)?.[1] ?? '';
    cpSync(join(w.data, 'models', INSTALLED_MODEL), join(w.data, 'models', SPARE_MODEL), { recursive: true });
    writeFileSync(join(w.data, 'models', SPARE_MODEL, '.ok'), digest);
    const overview = (await call(models, ['models_overview', {}])) as ModelsOverview;
    await call(models, ['models_choose', { task: 'dictation', id: overview.tasks[1]?.chosen ?? '' }]);
    await call(models, ['models_remove', { id: SPARE_MODEL }]);
    // No outside network here: the download fails, and says so in its progress.
    await call(models, ['models_download', { id: SPARE_MODEL }]);
    await seen('a download’s progress', (name) => name === 'models://progress');

    // A folder of transcripts scanned and imported, as the import page
    // passes the scan back.
    const imports = 'an import';
    const transcripts = join(w.out, 'transcripts');
    mkdirSync(transcripts, { recursive: true });
    writeFileSync(join(transcripts, 'Standup.vtt'), 'WEBVTT\n\n00:00:00.000 --> 00:00:03.000\n<v Ann>Hello there.\n');
    const scan = (await call(imports, ['import_scan', { paths: [transcripts] }])) as ImportScanView;
    await call(imports, ['import_run', { scanId: scan.scanId, overrides: [] }]);

    // An agent's request to change a setting, allowed from the page.
    const outside = 'what comes from outside the window';
    await mcpTool(w, 'settings_set', { key: 'updates.auto_install', value: false });
    const requests = await until('the agent’s request', async () => {
      const listed = (await answer(driver, ['list_setting_requests', {}])).value as { id: string }[] | undefined;
      return listed?.length ? listed : null;
    });
    await call(outside, ['answer_setting_request', { id: requests[0]!.id, approve: true }]);
    await seen('the change applied', (name) => name === 'settings://applied');
    // A launch that hands the program a file that is no recording.
    const broken = join(w.out, 'broken.wav');
    writeFileSync(broken, 'not a recording');
    await w.sh(program, [broken]);
    await seen('the failed import told', (name) => name === 'app://error');

    const shell = 'the updater and the engine’s breaker';
    for (const step of [
      ['check_for_update', {}],
      // Installing needs an update that was found; none is offered here.
      ['install_update_now', {}, 'There is no update ready.'],
      ['breaker_notice', {}],
    ] satisfies Step[])
      await call(shell, step);
    // The speech engine killed under the program, twice: the breaker trips,
    // says so, and Try again closes it.
    const running = await w.programPid();
    const engines = async () =>
      (await w.sh('pgrep', ['-P', String(running), '-x', 'corvane-engine']).catch(() => ''))
        .split('\n')
        .filter(Boolean)
        .map(Number);
    await until('the breaker to trip', async () => {
      for (const pid of await engines()) process.kill(pid, 'SIGKILL');
      await answer(driver, ['redetect_speakers', { meetingId }]);
      return (await caught(driver)).some(([name]) => name === 'breaker://tripped');
    }, 90);
    await call(shell, ['breaker_notice', {}]);
    await call(shell, ['reset_breaker', {}]);

    for (const [name, payload] of await caught(driver)) records.event('the running program', name, payload);
    expect(records.problems).toEqual([]);
    for (const event of [
      'recording://status',
      'models://progress',
      'enroll://level',
      'dictation://state',
      'detect://status',
      'pipeline://progress',
      'settings://applied',
      'app://error',
      'permission://needed',
      'breaker://tripped',
    ])
      expect(records.eventsSeen, `a payload of ${event}`).toContain(event);
    expect(records.typeErrors('.generated-live')).toBe('');
  });
});

// The self-update test build installed as a 0.6.2 Orvek.app, as the update
// road of the platform tests lays it out.
const installed = join(roadsOut, 'contract-update', 'apps');
const bundle = join(installed, 'lib', 'Orvek.app');
const ARCHIVE = 'Orvek-0.7.0.app.tar.gz';
const site = await startUpdateSite();
afterAll(() => site.close());

// `from` in the file made to say `to` in its place.
function restate(file: string, from: string, to: string): void {
  const text = readFileSync(file, 'utf8');
  if (!text.includes(from)) throw new Error(`${file} does not say ${from}`);
  writeFileSync(file, text.replace(from, to));
}

describe('the contract with the self-update build installed', () => {
  const updating = useWorld('contract-update', {
    models: true,
    program: join(bundle, 'Contents', 'MacOS', 'corvane'),
    env: site.env,
  });

  it('gives the update status when Install now waits for the recording to end', async () => {
    const w = updating();
    await w.sh('cmake', ['--install', resolve(dirname(updateProgram), '../..'), '--component', 'update-road',
      '--strip', '--prefix', installed]);
    // 0.7.0: a copy of it saying so, signed with the key the build trusts,
    // on the update site.
    const update = join(w.out, 'update', 'Orvek.app');
    cpSync(bundle, update, { recursive: true, verbatimSymlinks: true });
    restate(join(update, 'Contents', 'Info.plist'), '<string>0.6.2</string>', '<string>0.7.0</string>');
    restate(join(update, 'Contents', 'Resources', 'com.tallowby.corvane.metainfo.xml'),
      '<release version="0.6.2"', '<release version="0.7.0"');
    await w.sh(process.env.SIGN_ROAD_BUNDLE ?? join(sourceDir, 'build/app/sign-road-bundle'), [update]);
    const archive = join(w.out, ARCHIVE);
    const listing = join(w.out, 'archives.json');
    writeFileSync(listing, JSON.stringify({ [archive]: [{ tree: update, as: 'Orvek.app' }] }));
    await w.sh('python3', [join(sourceDir, 'app/tests/updater/make_tar.py'), listing]);
    const bytes = readFileSync(archive);
    const sha256 = createHash('sha256').update(bytes).digest('hex');
    const feed = { version: '0.7.0', file: ARCHIVE, sha256, size: bytes.length };
    site.serve(FEED_PATH, 'application/json', JSON.stringify(feed));
    site.serve(`${DOWNLOAD_PATH}${ARCHIVE}`, 'application/gzip', bytes);
    // The speech engine beside the installed program, as beside the build's.
    symlinkSync(join(dirname(program), 'corvane-engine'), join(bundle, 'Contents', 'MacOS', 'corvane-engine'));

    const driver = await w.open();
    await see(driver, 'Meetings', 60);
    await driver.executeScript(CATCH_EVENTS);
    const records = new Records();
    const call = async (step: Step): Promise<unknown> => {
      const got = await answer(driver, step);
      records.answer('the self-update build', step, got);
      return got.value;
    };
    // A recording keeps the update from going in: Install now answers at
    // once, and the program stays until the road ends it.
    await call(['start_recording', { source: 'in_person' }]);
    const checked = (await call(['check_for_update', {}])) as UpdateStatusView;
    expect(checked.lastCheck).toBe('Version 0.7.0 is ready.');
    const asked = (await call(['install_update_now', {}])) as UpdateStatusView;
    expect(asked.lastCheck).toBe('Version 0.7.0 is ready. It installs after the recording ends.');
    expect(site.asked).toContain(`${DOWNLOAD_PATH}${ARCHIVE}`);

    for (const [name, payload] of await caught(driver)) records.event('the self-update build', name, payload);
    expect(records.problems).toEqual([]);
    expect(records.typeErrors('.generated-update')).toBe('');
  });
});
