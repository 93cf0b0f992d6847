// A speaker's clips play from the recording the meeting page plays, whose
// offsets they are, through the page's one player; none when the recording
// is not on this computer.
import type { MeetingDetail } from '../../../../bridge/types/meeting';
import type { Clip } from '../../../../bridge/types/speakers';
import { player as sharedPlayer, type PlayerStore } from '../../../../stores/player.svelte';
import { playedFile } from '../../../../lib/meeting_detail';

export function clipPlayer(
  detail: MeetingDetail,
  player: Pick<PlayerStore, 'playFile'> = sharedPlayer,
): ((clip: Clip) => void) | null {
  const path = playedFile(detail);
  if (!path) return null;
  return (clip) => void player.playFile(path, clip.startMs, clip.endMs);
}
