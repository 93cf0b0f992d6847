// A load on the recordings' loopback server as any program of the machine
// could make it, without the address's secret: COUNT connections of one
// KIND, each opened again as soon as it is closed, until the process is
// ended (SIGTERM). The media benchmark and the flood road run it as another
// user of the computer (setpriv), so it is a plain script with no imports
// of the page's own.
//
//   node media_load.mjs PORT KIND COUNT
//
// KIND: idle (connects and sends nothing), half (half a request head,
// then nothing), drip (half a head, then one more byte every 2 s),
// refused (a keep-alive request the server refuses, again every 2.5 s).
import { connect } from 'node:net';

const [port, kind, count] = [Number(process.argv[2]), process.argv[3], Number(process.argv[4])];
const host = `127.0.0.1:${port}`;
const half = `GET /x HTTP/1.1\r\nHost: ${host}\r\nX-a: `;
const refused = `GET /x HTTP/1.1\r\nHost: ${host}\r\nConnection: keep-alive\r\n\r\n`;
const kinds = {
  idle: { first: '', again: null, everyMs: 0 },
  half: { first: half, again: null, everyMs: 0 },
  drip: { first: half, again: 'a', everyMs: 2000 },
  refused: { first: refused, again: refused, everyMs: 2500 },
};
const how = kinds[kind];
if (!how || !(port > 0) || !(count > 0)) {
  console.error('usage: node media_load.mjs PORT idle|half|drip|refused COUNT');
  process.exit(2);
}

function open() {
  const socket = connect(port, '127.0.0.1');
  let timer = null;
  socket.on('connect', () => {
    if (how.first !== '') socket.write(how.first);
    if (how.again !== null) timer = setInterval(() => socket.write(how.again), how.everyMs);
  });
  socket.on('data', () => undefined);
  socket.on('error', () => undefined);
  socket.on('close', () => {
    if (timer) clearInterval(timer);
    // Again at once, but after the event loop's other work: a server that
    // closes every connection makes this a loop as fast as it can go.
    setImmediate(open);
  });
}

for (let i = 0; i < count; i++) open();
