// The search page's address: "/search?q=<words>".
const PREFIX = '/search';

export function searchPath(words: string): string {
  return `${PREFIX}?q=${encodeURIComponent(words)}`;
}

// The words an address asks for, or null when it is not the search page's.
export function queryOf(path: string): string | null {
  const found = /^\/search(?:\?q=([^&]*))?$/.exec(path);
  if (!found) return null;
  try {
    return decodeURIComponent(found[1] ?? '');
  } catch {
    return null;
  }
}
