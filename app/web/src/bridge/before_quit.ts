// What a page still holds when the program quits (an answer kept back for
// its Undo): the program asks each page to send it, and waits for the
// promise `settleBeforeQuit` gives before it stops its services.
const held = new Set<() => Promise<unknown>>();

// `send` runs once the program quits, unless the returned function takes
// it back first.
export function beforeQuit(send: () => Promise<unknown>): () => void {
  held.add(send);
  return () => {
    held.delete(send);
  };
}

// Settles once every piece held is sent or has failed.
export async function settleBeforeQuit(): Promise<void> {
  await Promise.allSettled([...held].map((send) => send()));
}
