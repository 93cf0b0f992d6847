// Which window this page is, from its address's query.
export type Surface = { kind: 'main' } | { kind: 'toast' } | { kind: 'capsule'; panel: boolean };

export function surfaceOf(search: string): Surface {
  const query = new URLSearchParams(search);
  const surface = query.get('surface');
  if (surface === 'toast') return { kind: 'toast' };
  if (surface === 'capsule') return { kind: 'capsule', panel: query.has('panel') };
  return { kind: 'main' };
}
