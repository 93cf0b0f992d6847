// The microphone a voice reading that is being thrown away still holds. The
// program has given it back once the reading's cancel is answered; a Record
// pressed meanwhile goes after that answer. Sent at once, it could reach the
// recorder before the cancel did, be refused for a reading that is already
// ending, and have its refusal taken back as the microphone comes back: a
// press with neither a recording nor a word.
let handing: Promise<void> | null = null;

// `answered` settles when the program has ended the reading.
export function handingBack(answered: Promise<unknown>): void {
  const back: Promise<void> = answered.then(
    () => undefined,
    () => undefined,
  );
  handing = back;
  void back.then(() => {
    if (handing === back) handing = null;
  });
}

// Settles once no reading is still giving the microphone back; null when
// none is, so a Record goes at once.
export function handedBack(): Promise<void> | null {
  if (!handing) return null;
  return (async () => {
    while (handing) await handing;
  })();
}
