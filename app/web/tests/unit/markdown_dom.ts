// happy-dom answers '' from Node.prototype's own nodeName getter, which
// DOMPurify reads (rather than the node's own) so that a form cannot clobber
// it; every element then looks unknown and the purifier stops after the
// first. Browsers answer the node's name there. Import this before anything
// that imports DOMPurify, which reads the getter once, when it is loaded.
const own = Object.getOwnPropertyDescriptor(Node.prototype, 'nodeName');
if (own?.get && own.get.call(document.createElement('p')) === '') {
  Object.defineProperty(Node.prototype, 'nodeName', {
    configurable: true,
    get(this: Node): string {
      for (let proto = Object.getPrototypeOf(this); proto && proto !== Node.prototype; proto = Object.getPrototypeOf(proto)) {
        const getter = Object.getOwnPropertyDescriptor(proto, 'nodeName')?.get;
        if (getter) return getter.call(this) as string;
      }
      return '';
    },
  });
}
