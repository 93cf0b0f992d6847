// The records the import page reads: a folder's scan with a plan that pairs
// a note with its transcript, sets a copy aside, plans a recording, refuses
// a broken file and warns of a folder that is not there; and one recording
// brought in on its own.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { ContractCase } from './cases';

// One second of silence at 16 kHz, 16-bit mono.
export function silentWav(): Buffer {
  const samples = 16000;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + samples * 2, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(16000, 24);
  header.writeUInt32LE(32000, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(samples * 2, 40);
  return Buffer.concat([header, Buffer.alloc(samples * 2)]);
}

const folder = mkdtempSync(join(tmpdir(), 'corvane-contract-import-'));
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
const srt = '1\n00:00:01,000 --> 00:00:04,000\nAnn: Good morning.\n\n2\n00:00:05,000 --> 00:00:09,000\nBo: Morning.\n';
writeFileSync(
  join(folder, 'Weekly sync.md'),
  '---\ntype: meeting\ntitle: Weekly sync\ndate: 2024-03-05T10:00:00Z\ntranscript: "[[Weekly sync]]"\n---\n# Weekly sync\n',
);
writeFileSync(join(folder, 'Weekly sync.srt'), srt);
writeFileSync(join(folder, 'A copy.srt'), srt);
writeFileSync(join(folder, 'Standup.vtt'), 'WEBVTT\n\n00:00:00.000 --> 00:00:03.000\n<v Ann>Hello there.\n');
writeFileSync(join(folder, 'broken.json'), '{"segments": [');
writeFileSync(join(folder, 'Design review.wav'), silentWav());

export const cases: ContractCase[] = [
  {
    name: 'a folder scanned into a plan, and a recording brought in on its own',
    commands: [
      ['import_scan', { paths: [folder, join(folder, 'not there')] }],
      ['import_recording', { path: join(folder, 'Design review.wav') }],
    ],
  },
];
