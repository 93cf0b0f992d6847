// The kinds of AI source as the settings name them.
import type { AiProvider } from '../../../bridge/types/brain';

export const PROVIDERS: { value: AiProvider; label: string }[] = [
  { value: 'anthropic', label: 'Anthropic' },
  { value: 'openai', label: 'OpenAI' },
  { value: 'compatible', label: 'OpenAI-compatible server (such as a local model)' },
];

export function providerName(provider: AiProvider): string {
  return provider === 'compatible' ? 'an OpenAI-compatible server' : (PROVIDERS.find((p) => p.value === provider)?.label ?? provider);
}
