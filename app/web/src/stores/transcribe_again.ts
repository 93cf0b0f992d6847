// A failed meeting's transcription from its tracks again, asked from its
// page or its row in the list; the job then announces the meeting's
// updates and progress, which whoever shows it follows.
import { errorText, invoke } from '../bridge/invoke';

// The refusal's sentence, or null once the job was taken.
export async function askToTranscribeAgain(id: string): Promise<string | null> {
  try {
    await invoke('transcribe_again', { id });
    return null;
  } catch (error) {
    return errorText(error);
  }
}
