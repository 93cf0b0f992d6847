// Routing by the address's hash ("#/meetings", "#/meetings/<id>"): back and
// forward move between pages and a reload stays where it was.
function pathOf(hash: string): string {
  const path = hash.replace(/^#/, '');
  return path.startsWith('/') ? path : '/';
}

class Router {
  path = $state(pathOf(typeof window === 'undefined' ? '' : window.location.hash));

  constructor() {
    if (typeof window !== 'undefined')
      window.addEventListener('hashchange', () => {
        this.path = pathOf(window.location.hash);
      });
  }

  go(path: string): void {
    if (pathOf(window.location.hash) === path) return;
    window.location.hash = `#${path}`;
    this.path = path;
  }
}

export const router = new Router();

// The address of a page, for links.
export function href(path: string): string {
  return `#${path}`;
}
