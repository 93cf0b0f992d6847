// Calls commands through the real bridge and reports what came back with
// the command `report`, which ends the probe program (log, invoke and check
// come from probe_bridge.js).
'use strict';

let eventSeen = null;
const eventArrived = new Promise((resolve) => {
  window.__corvane = { event(name, payload) { log(`event ${name} ${JSON.stringify(payload)}`); eventSeen = { name, payload }; resolve(); } };
});

(async () => {
  const failures = [];
  try {
    const warnings = await invoke('startup_warnings');
    // The probe runs without a system bus, so the app cannot watch for sleep.
    check(failures, 'startup_warnings', warnings.ok && Array.isArray(warnings.value) &&
          warnings.value.length === 1 && warnings.value[0].startsWith('The app cannot tell when the computer goes to sleep'));
    const nothing = await invoke('nothing', {});
    check(failures, 'null answer', nothing.ok && nothing.value === null);
    const echo = await invoke('echo', { text: 'héllo "you" 🎙' });
    check(failures, 'echo', echo.ok && echo.value === 'héllo "you" 🎙');
    const missing = await invoke('echo', {});
    check(failures, 'missing key', !missing.ok && missing.error.includes('text') && missing.error.includes('echo'));
    const explode = await invoke('explode', {});
    check(failures, 'failed task', !explode.ok && explode.error === 'Something went wrong in the app. Try again.');
    const after = await invoke('echo', { text: 'still here' });
    check(failures, 'still up', after.ok && after.value === 'still here');
    const unknown = await invoke('Search', {});
    check(failures, 'unknown name', !unknown.ok && unknown.error.includes('not found'));
    const later = await invoke('still_to_come', {});
    check(failures, 'not available', !later.ok && later.error === 'This part of the app is not available yet.');
    // A nested frame of the page, even one of its own origin, finds no way
    // to the commands.
    const frame = document.createElement('iframe');
    const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
    document.body.append(frame);
    await loaded;
    const nested = frame.contentWindow.webkit;
    check(failures, 'no bridge in a nested frame', nested === undefined || nested.messageHandlers?.invoke === undefined);
    // The nested frame's own script posts a request to the page; a round
    // trip after it shows whether it was answered.
    let forged = null;
    window.addEventListener('message', (event) => {
      if (event.data?.type === 'corvane-bridge-answer' && event.data.id === -7) forged = event.data.text;
    });
    const request = { type: 'corvane-bridge-request', id: -7, text: JSON.stringify({ cmd: 'note', args: { text: 'forged' } }) };
    frame.contentWindow.eval(`parent.postMessage(${JSON.stringify(request)}, '*')`);
    await invoke('nothing', {});
    check(failures, 'a nested frame posting to the page is not answered', forged === null);
    await invoke('ping_event', {});
    await eventArrived;
    check(failures, 'event', eventSeen.name === 'meeting://updated' &&
          eventSeen.payload.id === '01HZ"); window.__ran = 1; ("\u2028</script>' && window.__ran === undefined);
  } catch (error) {
    failures.push('exception ' + error);
  }
  await invoke('report', { result: failures.length === 0 ? 'PASS' : 'FAIL ' + failures.join(', ') });
})();
