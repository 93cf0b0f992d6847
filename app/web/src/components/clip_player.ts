// A speaker's clips play from the recording the meeting page plays, whose
// offsets they are (a clip of one track from that track's file), through
// the page's one player: the meeting's speakers and questions, and the
// questions page. None when the recording is not on this computer.
import type { MeetingDetail } from '../bridge/types/meeting';
import type { Clip } from '../bridge/types/speakers';
import { player as sharedPlayer, type PlayerStore } from '../stores/player.svelte';
import { clipFile, playedFile } from '../lib/meeting_detail';

export function clipPlayer(
  detail: MeetingDetail,
  player: Pick<PlayerStore, 'playFile'> = sharedPlayer,
): ((clip: Clip) => void) | null {
  if (!playedFile(detail)) return null;
  return (clip) => {
    const path = clipFile(detail, clip);
    if (path) void player.playFile(path, clip.startMs, clip.endMs);
  };
}
