// The command bridge reaches only the top frame of the program's pages. The
// web engine does not tell a script message's frame, and a message handler
// is offered to every frame of its script world, a nested frame's included:
// so the handler lives in a script world of its own, where no page script
// runs, and two scripts injected into the top frame alone join it to the
// page. The page keeps calling `window.webkit.messageHandlers.invoke`; a
// nested frame finds nothing there.
#pragma once

namespace corvane::platform::bridge_frame {

inline constexpr const char* kWorld = "corvane-bridge";

// The type fields of the messages that carry a request to the relay and
// its answer back, through the window's own message events: those are the
// one thing both worlds see.
//
// In the page's world: the call the page makes, handed to the relay.
inline constexpr const char* kPageSide = R"js((() => {
  if (window.top !== window) return;
  const waiting = new Map();
  let next = 0;
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.type !== 'corvane-bridge-answer') return;
    const done = waiting.get(data.id);
    if (!done) return;
    waiting.delete(data.id);
    done(String(data.text));
  });
  const invoke = Object.freeze({
    postMessage(text) {
      return new Promise((resolve) => {
        const id = ++next;
        waiting.set(id, resolve);
        window.postMessage({ type: 'corvane-bridge-request', id, text: String(text) }, '*');
      });
    },
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze({ invoke }) }),
    configurable: false,
    writable: false,
  });
})();)js";

// In the bridge's world: what the top frame's page posted to itself goes to
// the handler, and the answer goes back. A message from any other window (a
// nested frame posting to its parent) is dropped.
inline constexpr const char* kRelay = R"js((() => {
  if (window.top !== window || !location.href.startsWith('app://localhost/')) return;
  const handler = window.webkit.messageHandlers.invoke;
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || data.type !== 'corvane-bridge-request') return;
    const answer = (text) => window.postMessage({ type: 'corvane-bridge-answer', id: data.id, text }, '*');
    handler.postMessage(String(data.text)).then(
      (text) => answer(String(text)),
      (error) => answer(JSON.stringify({ ok: false, error: String(error) })),
    );
  });
})();)js";

}  // namespace corvane::platform::bridge_frame
