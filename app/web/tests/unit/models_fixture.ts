// A models overview as the real program answers it on a data folder with
// the synthetic models installed (Parakeet TDT 0.6B v2 and the three that
// every install needs), for the models tests to change as they need.
import type { ModelsOverview } from '../../src/bridge/types/models';

export const PARAKEET = 'parakeet-tdt-0.6b-v2-int8';
export const SMALL = 'parakeet-tdt-110m-int8';

const installed: ModelsOverview = {
  "hardware": {
    "os": "linux",
    "cpu": {
      "name": "AMD EPYC",
      "cores": 15,
      "features": [
        "avx2"
      ]
    },
    "ramBytes": 25273036800,
    "gpus": [],
    "freeDiskBytes": 77784481792,
    "onBattery": null,
    "summary": "15 cores, 24 GB memory, no graphics card found"
  },
  "tasks": [
    {
      "task": "transcription",
      "title": "Meeting transcripts",
      "chosen": "recommended",
      "recommended": "parakeet-tdt-0.6b-v2-int8",
      "recommendedReason": "Parakeet TDT 0.6B v2 is accurate and runs on any processor.",
      "effective": "parakeet-tdt-0.6b-v2-int8",
      "fallbackReason": null,
      "options": [
        {
          "id": "parakeet-tdt-0.6b-v2-int8",
          "name": "Parakeet TDT 0.6B v2",
          "description": "NVIDIA's English speech model. Accurate, runs on any processor, and uses your vocabulary words.",
          "quality": 4,
          "speed": 4,
          "runsOn": "cpu",
          "sizeBytes": 482440461,
          "license": "CC-BY-4.0",
          "source": "github.com/k2-fsa/sherpa-onnx/releases/tag/asr-models",
          "state": "installed",
          "progress": null,
          "reason": null,
          "downloadable": false,
          "removable": false
        },
        {
          "id": "qwen3-asr-1.7b",
          "name": "Qwen3-ASR 1.7B (GPU engine)",
          "description": "The most accurate transcripts, on an NVIDIA graphics card through the GPU engine. Waits while a game or a fullscreen app is using the card.",
          "quality": 5,
          "speed": 5,
          "runsOn": "gpu",
          "sizeBytes": null,
          "license": "Apache-2.0",
          "source": "huggingface.co/Qwen/Qwen3-ASR-1.7B",
          "state": "unavailable",
          "progress": null,
          "reason": "Needs the GPU engine, which is not set up on this computer.",
          "downloadable": false,
          "removable": false
        },
        {
          "id": "parakeet-tdt-110m-int8",
          "name": "Parakeet TDT 110M",
          "description": "A smaller NVIDIA English model for slower computers: about a third of the processor time and half the memory, a little less accurate, most of all on noisy audio.",
          "quality": 3,
          "speed": 5,
          "runsOn": "cpu",
          "sizeBytes": 108035095,
          "license": "CC-BY-4.0",
          "source": "github.com/k2-fsa/sherpa-onnx/releases/tag/asr-models",
          "state": "not_installed",
          "progress": null,
          "reason": "Not downloaded yet (103 MB).",
          "downloadable": true,
          "removable": false
        }
      ]
    },
    {
      "task": "dictation",
      "title": "Dictation",
      "chosen": "recommended",
      "recommended": "parakeet-tdt-0.6b-v2-int8",
      "recommendedReason": "Parakeet TDT 0.6B v2 starts fast on any processor, which dictation needs.",
      "effective": "parakeet-tdt-0.6b-v2-int8",
      "fallbackReason": null,
      "options": [
        {
          "id": "parakeet-tdt-0.6b-v2-int8",
          "name": "Parakeet TDT 0.6B v2",
          "description": "NVIDIA's English speech model. Accurate, runs on any processor, and uses your vocabulary words.",
          "quality": 4,
          "speed": 4,
          "runsOn": "cpu",
          "sizeBytes": 482440461,
          "license": "CC-BY-4.0",
          "source": "github.com/k2-fsa/sherpa-onnx/releases/tag/asr-models",
          "state": "installed",
          "progress": null,
          "reason": null,
          "downloadable": false,
          "removable": false
        },
        {
          "id": "parakeet-tdt-110m-int8",
          "name": "Parakeet TDT 110M",
          "description": "A smaller NVIDIA English model for slower computers: about a third of the processor time and half the memory, a little less accurate, most of all on noisy audio.",
          "quality": 3,
          "speed": 5,
          "runsOn": "cpu",
          "sizeBytes": 108035095,
          "license": "CC-BY-4.0",
          "source": "github.com/k2-fsa/sherpa-onnx/releases/tag/asr-models",
          "state": "not_installed",
          "progress": null,
          "reason": "Not downloaded yet (103 MB).",
          "downloadable": true,
          "removable": false
        }
      ]
    },
    {
      "task": "summaries",
      "title": "Local summaries",
      "chosen": "recommended",
      "recommended": null,
      "recommendedReason": "This computer does not have the memory to run a summary model well, so use an AI key, or your own AI server on a bigger computer.",
      "effective": null,
      "fallbackReason": null,
      "options": [
        {
          "id": "qwen2.5:7b",
          "name": "Qwen2.5 7B",
          "description": "A small local model that writes usable summaries. Tested with Orvek's summaries.",
          "quality": 3,
          "speed": 3,
          "runsOn": "server",
          "sizeBytes": null,
          "license": "Apache-2.0",
          "source": "ollama.com/library/qwen2.5",
          "state": "external",
          "progress": null,
          "reason": "Runs on your own AI server, for example with ollama pull qwen2.5:7b, a 4.3 GB download.",
          "downloadable": false,
          "removable": false
        },
        {
          "id": "qwen2.5:14b",
          "name": "Qwen2.5 14B",
          "description": "A larger local model for better summaries. Needs a graphics card with 12 GB or more.",
          "quality": 4,
          "speed": 2,
          "runsOn": "server",
          "sizeBytes": null,
          "license": "Apache-2.0",
          "source": "ollama.com/library/qwen2.5",
          "state": "external",
          "progress": null,
          "reason": "Runs on your own AI server, for example with ollama pull qwen2.5:14b, a 8.3 GB download.",
          "downloadable": false,
          "removable": false
        }
      ]
    }
  ],
  "pinned": [
    {
      "id": "silero-vad",
      "name": "Silero VAD",
      "purpose": "Finds where people are speaking, so silence is never transcribed.",
      "sizeBytes": 643854,
      "license": "MIT",
      "state": "installed",
      "progress": null
    },
    {
      "id": "pyannote-seg-3.0",
      "name": "pyannote segmentation 3.0",
      "purpose": "Splits a recording into speaker turns.",
      "sizeBytes": 6958444,
      "license": "MIT",
      "state": "installed",
      "progress": null
    },
    {
      "id": "titanet-large",
      "name": "TitaNet-Large",
      "purpose": "Makes voiceprints. The same on every device, so a person's voice matches everywhere; it cannot be changed.",
      "sizeBytes": 101405493,
      "license": "CC-BY-4.0",
      "state": "installed",
      "progress": null
    }
  ],
  "modelsDir": "/home/ann/.local/share/com.tallowby.corvane/models",
  "diskUsedBytes": 3496604
};

// A fresh copy, so a test may change it freely.
export function overviewFixture(change: (overview: ModelsOverview) => void = () => {}): ModelsOverview {
  const copy = structuredClone(installed);
  change(copy);
  return copy;
}

// The same computer before any model was downloaded.
export function freshOverview(): ModelsOverview {
  return overviewFixture((overview) => {
    for (const task of overview.tasks)
      for (const option of task.options)
        if (option.state === 'installed') {
          option.state = 'not_installed';
          option.downloadable = true;
        }
    for (const model of overview.pinned) model.state = 'not_installed';
  });
}
