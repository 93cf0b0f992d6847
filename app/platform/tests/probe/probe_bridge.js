// What every probe page shares: a log on the page, calling a command through
// the real bridge, and collecting failed checks.
'use strict';

const log = (s) => { document.getElementById('log').textContent += s + '\n'; };

async function invoke(cmd, args) {
  const message = args === undefined ? { cmd } : { cmd, args };
  const answer = JSON.parse(await window.webkit.messageHandlers.invoke.postMessage(JSON.stringify(message)));
  log(`${cmd} -> ${JSON.stringify(answer)}`);
  return answer;
}

// A line for the probe's output, where a failed road shows what the page saw.
function note(text) {
  log(text);
  window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: 'note', args: { text } }));
}

function check(failures, label, condition) { if (!condition) failures.push(label); }
