// A road's look behind the page: one command through the window's own
// bridge, answered as the page would be answered. For reading what the
// back end says in the road's world (the start-up warnings), not for doing
// what a person does; that goes through the page's controls.
import type { WebDriver } from 'selenium-webdriver';

export async function pageCommand<T>(driver: WebDriver, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await pageAnswer(driver, cmd, args);
  if (!answer.ok) throw new Error(`${cmd}: ${String(answer.error)}`);
  return answer.value as T;
}

// The answer as the page receives it, a refusal included.
export async function pageAnswer(
  driver: WebDriver,
  cmd: string,
  args: Record<string, unknown>,
): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
  const raw = await driver.executeAsyncScript<string>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.invoke
       .postMessage(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))
       .then((answer) => done(String(answer)), (error) => done(JSON.stringify({ ok: false, error: String(error) })));`,
    cmd,
    args,
  );
  return JSON.parse(raw) as { ok: boolean; value?: unknown; error?: unknown };
}

// Starts collecting the content-security policy's refusals in the page; the
// answer reads what was refused since.
export async function watchPolicy(driver: WebDriver): Promise<() => Promise<string[]>> {
  await driver.executeScript(`
    window.__refused = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__refused.push(event.violatedDirective + ' ' + event.blockedURI));`);
  return () => driver.executeScript<string[]>('return window.__refused;');
}

