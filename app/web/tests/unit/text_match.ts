// Finds the element whose whole text is `text`, where the page writes a
// sentence in pieces (a name in a <bdi> of its own).
export function wholeText(text: string): (content: string, element: Element | null) => boolean {
  return (_, element) =>
    element?.textContent === text && ![...element.children].some((child) => child.textContent === text);
}
