// A setting's control shows the saved value, set on the element itself each
// time the store answers about that setting: after a refusal (or a text the
// back end trimmed back to what it was) the value is the same as before, so
// a binding would not touch what the person left in the control.
import type { Attachment } from 'svelte/attachments';

type Control = HTMLInputElement | HTMLSelectElement;

// `read` gives the saved value; it runs in the attachment's effect, so the
// control follows everything it reads (a select's options too).
export function showsSaved(read: () => string | boolean): Attachment<Control> {
  return (control) => {
    const value = read();
    if (typeof value === 'boolean') (control as HTMLInputElement).checked = value;
    else control.value = value;
  };
}
