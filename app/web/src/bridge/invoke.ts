// The one way the page reaches the back end: a command name and its
// arguments go to the program's "invoke" message handler, which answers a
// JSON text {"ok": true, "value": …} or {"ok": false, "error": "…"}. The
// error is the back end's own sentence, meant to be shown as it is.
import type { CommandArgs, CommandName, CommandValue } from './commands';

export class CommandError extends Error {
  constructor(
    readonly command: string,
    message: string,
  ) {
    super(message);
    this.name = 'CommandError';
  }
}

// Sends one request and resolves with the program's answer text. Tests put
// a fake in its place.
export type Transport = (request: string) => Promise<string>;

interface WebKitBridge {
  webkit?: { messageHandlers?: { invoke?: { postMessage(message: string): Promise<unknown> } } };
}

const programTransport: Transport = async (request) => {
  const handler = (window as WebKitBridge).webkit?.messageHandlers?.invoke;
  if (!handler) throw new CommandError('', 'This page is not running inside the app.');
  return String(await handler.postMessage(request));
};

let transport: Transport = programTransport;

export function setTransport(next: Transport | null): void {
  transport = next ?? programTransport;
}

export async function invoke<K extends CommandName>(
  cmd: K,
  ...rest: {} extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>]
): Promise<CommandValue<K>> {
  const args = rest[0] ?? {};
  let raw: string;
  try {
    raw = await transport(JSON.stringify({ cmd, args }));
  } catch (error) {
    if (error instanceof CommandError) throw error;
    throw new CommandError(cmd, 'The app did not answer. Try again.');
  }
  let answer: { ok?: boolean; value?: unknown; error?: unknown };
  try {
    answer = JSON.parse(raw) as typeof answer;
  } catch {
    throw new CommandError(cmd, 'The app gave an answer this page could not read.');
  }
  if (answer.ok === true) return answer.value as CommandValue<K>;
  throw new CommandError(cmd, typeof answer.error === 'string' ? answer.error : 'Something went wrong.');
}

// The sentence to show for anything a command call threw.
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
