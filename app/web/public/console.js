// The page's side of the bridge: `invoke` calls a back-end command and
// resolves with its value or rejects with its error sentence; events arrive
// through `window.__corvane.event`.
'use strict';

async function invoke(cmd, args = {}) {
  const raw = await window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args }));
  const answer = JSON.parse(raw);
  if (answer.ok) return answer.value;
  throw new Error(answer.error);
}

const $ = (id) => document.getElementById(id);

window.__corvane = {
  event(name, payload) {
    const item = document.createElement('li');
    item.textContent = `${new Date().toLocaleTimeString()}  ${name}  ${JSON.stringify(payload)}`;
    $('events').prepend(item);
  },
};

async function showWarnings() {
  try {
    const warnings = await invoke('startup_warnings');
    $('warnings').replaceChildren(...warnings.map((text) => {
      const item = document.createElement('li');
      item.textContent = text;
      return item;
    }));
    $('warnings-section').hidden = warnings.length === 0;
    $('status').textContent = 'ready';
  } catch (error) {
    $('status').textContent = error.message;
  }
}

$('call').addEventListener('submit', async (event) => {
  event.preventDefault();
  let args;
  try {
    args = JSON.parse($('args').value || '{}');
  } catch (error) {
    $('answer').textContent = `The arguments are not JSON: ${error.message}`;
    return;
  }
  try {
    const value = await invoke($('command').value.trim(), args);
    $('answer').textContent = JSON.stringify(value, null, 2);
  } catch (error) {
    $('answer').textContent = `Error: ${error.message}`;
  }
});

showWarnings();
