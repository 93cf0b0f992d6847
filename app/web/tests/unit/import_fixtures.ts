// A folder's plan as the program answered it (cmd-harness import_scan) for:
// a note "Weekly sync" linked to "Weekly sync.srt", a copy of that SRT file
// (so the scan keeps the copy and sets the original aside), a note
// "Planning" known only by its day, a WebVTT transcript, a WAV recording and
// a JSON file that does not read.
import type { ImportPlan, ImportScanView } from '../../src/bridge/types/import';

export const ID = {
  standup: 'abacb590a44ed752',
  recording: '49fcc97c76830cb9',
  planning: 'f06bb0a309213aaa',
  copy: 'eb378ff2b24fc98b',
  note: '432726666d6628bd',
  srt: '2da521045c79e11a',
  broken: '98f55e22b85f815a',
} as const;

export const folderPlan = (): ImportPlan => ({
  "groups": [
    {
      "key": "m-f06bb0a309213aaa",
      "title": "Planning",
      "started": {
        "precision": "day",
        "utcMs": null,
        "local": null,
        "date": "2024-03-04"
      },
      "durationMs": null,
      "note": "f06bb0a309213aaa",
      "transcript": null,
      "recording": null,
      "audioItems": [],
      "audio": [],
      "segment": null,
      "kind": "imported:notes",
      "receipt": "Imported notes",
      "paired": false
    },
    {
      "key": "m-abacb590a44ed752",
      "title": "14-30 Standup",
      "started": {
        "precision": "day",
        "utcMs": null,
        "local": null,
        "date": "2024-03-05"
      },
      "durationMs": 3000,
      "note": null,
      "transcript": "abacb590a44ed752",
      "recording": null,
      "audioItems": [],
      "audio": [],
      "segment": null,
      "kind": "imported:transcript",
      "receipt": "Imported transcript",
      "paired": false
    },
    {
      "key": "m-432726666d6628bd",
      "title": "Weekly sync",
      "started": {
        "precision": "exact",
        "utcMs": 1709632800000,
        "local": null,
        "date": "2024-03-05"
      },
      "durationMs": null,
      "note": "432726666d6628bd",
      "transcript": null,
      "recording": null,
      "audioItems": [],
      "audio": [],
      "segment": null,
      "kind": "imported:notes",
      "receipt": "Imported from your notes",
      "paired": false
    },
    {
      "key": "m-49fcc97c76830cb9",
      "title": "Design review 2024-03-06 14-00",
      "started": null,
      "durationMs": null,
      "note": null,
      "transcript": null,
      "recording": null,
      "audioItems": [
        "49fcc97c76830cb9"
      ],
      "audio": [
        "/home/ann/Export/Design review 2024-03-06 14-00.wav"
      ],
      "segment": null,
      "kind": "imported:audio",
      "receipt": "Imported recording",
      "paired": false
    },
    {
      "key": "m-eb378ff2b24fc98b",
      "title": "Weekly sync copy",
      "started": null,
      "durationMs": 9000,
      "note": null,
      "transcript": "eb378ff2b24fc98b",
      "recording": null,
      "audioItems": [],
      "audio": [],
      "segment": null,
      "kind": "imported:transcript",
      "receipt": "Imported transcript",
      "paired": false
    }
  ],
  "unpaired": [
    "f06bb0a309213aaa",
    "abacb590a44ed752",
    "432726666d6628bd",
    "49fcc97c76830cb9",
    "eb378ff2b24fc98b"
  ],
  "conflicts": [],
  "skipped": [
    {
      "itemId": "2da521045c79e11a",
      "reason": "duplicate_content",
      "sameAs": "eb378ff2b24fc98b"
    },
    {
      "itemId": "98f55e22b85f815a",
      "reason": "failed",
      "sameAs": null
    }
  ],
  "items": [
    {
      "id": "abacb590a44ed752",
      "path": "/home/ann/Export/2024-03-05 14-30 Standup.vtt",
      "source": null,
      "role": "transcript",
      "format": "vtt",
      "title": "14-30 Standup",
      "when": {
        "precision": "day",
        "utcMs": null,
        "local": null,
        "date": "2024-03-05"
      },
      "durationMs": null,
      "lastTurnEndMs": 3000,
      "turns": 1,
      "segment": null,
      "pellam": false,
      "hasTranscript": true,
      "audio": [],
      "problem": null
    },
    {
      "id": "49fcc97c76830cb9",
      "path": "/home/ann/Export/Design review 2024-03-06 14-00.wav",
      "source": null,
      "role": "audio",
      "format": null,
      "title": "Design review 2024-03-06 14-00",
      "when": null,
      "durationMs": null,
      "lastTurnEndMs": null,
      "turns": 0,
      "segment": null,
      "pellam": false,
      "hasTranscript": false,
      "audio": [
        "/home/ann/Export/Design review 2024-03-06 14-00.wav"
      ],
      "problem": null
    },
    {
      "id": "f06bb0a309213aaa",
      "path": "/home/ann/Export/Planning.md",
      "source": null,
      "role": "note",
      "format": null,
      "title": "Planning",
      "when": {
        "precision": "day",
        "utcMs": null,
        "local": null,
        "date": "2024-03-04"
      },
      "durationMs": null,
      "lastTurnEndMs": null,
      "turns": 0,
      "segment": null,
      "pellam": false,
      "hasTranscript": false,
      "audio": [],
      "problem": null
    },
    {
      "id": "eb378ff2b24fc98b",
      "path": "/home/ann/Export/Weekly sync copy.srt",
      "source": null,
      "role": "transcript",
      "format": "srt",
      "title": "Weekly sync copy",
      "when": null,
      "durationMs": null,
      "lastTurnEndMs": 9000,
      "turns": 2,
      "segment": null,
      "pellam": false,
      "hasTranscript": true,
      "audio": [],
      "problem": null
    },
    {
      "id": "432726666d6628bd",
      "path": "/home/ann/Export/Weekly sync.md",
      "source": null,
      "role": "note",
      "format": null,
      "title": "Weekly sync",
      "when": {
        "precision": "exact",
        "utcMs": 1709632800000,
        "local": null,
        "date": "2024-03-05"
      },
      "durationMs": null,
      "lastTurnEndMs": null,
      "turns": 0,
      "segment": null,
      "pellam": true,
      "hasTranscript": false,
      "audio": [],
      "problem": null
    },
    {
      "id": "2da521045c79e11a",
      "path": "/home/ann/Export/Weekly sync.srt",
      "source": null,
      "role": "transcript",
      "format": "srt",
      "title": "Weekly sync",
      "when": null,
      "durationMs": null,
      "lastTurnEndMs": 9000,
      "turns": 2,
      "segment": null,
      "pellam": false,
      "hasTranscript": true,
      "audio": [],
      "problem": null
    },
    {
      "id": "98f55e22b85f815a",
      "path": "/home/ann/Export/broken.json",
      "source": null,
      "role": "failed",
      "format": null,
      "title": "broken",
      "when": null,
      "durationMs": null,
      "lastTurnEndMs": null,
      "turns": 0,
      "segment": null,
      "pellam": false,
      "hasTranscript": false,
      "audio": [],
      "problem": "the JSON could not be read (line 2, column 0)"
    }
  ]
});

export const scanView = (plan: ImportPlan = folderPlan()): ImportScanView => ({
  scanId: 'scan-1a28dc3c94f-1',
  roots: ['/home/ann/Export'],
  plan,
  ignored: 1,
  warnings: [],
});
