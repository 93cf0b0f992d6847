// What a person with weak sight or without colour vision cannot read on
// the page as it is drawn: each text and link shown whose colour stands
// under 4.5:1 against the background it sits on (3:1 for large text), and
// each link inside a sentence told from the words around it by its colour
// alone (no underline or border, and under 3:1 against them), as the
// accessibility check's rules read them. Colours are
// read as the window paints them, through a canvas, so any form a style
// gives (a mix, a tint with alpha) counts as drawn, over every background
// behind it down to the window's own.
import type { WebDriver } from 'selenium-webdriver';

export async function contrastFaults(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>(
    `const canvas = document.createElement('canvas');
     canvas.width = canvas.height = 1;
     const paint = canvas.getContext('2d', { willReadFrequently: true });
     const seen = new Map();
     const rgba = (css) => {
       if (seen.has(css)) return seen.get(css);
       paint.clearRect(0, 0, 1, 1);
       paint.fillStyle = css;
       paint.fillRect(0, 0, 1, 1);
       const [r, g, b, a] = paint.getImageData(0, 0, 1, 1).data;
       const colour = [r, g, b, a / 255];
       seen.set(css, colour);
       return colour;
     };
     const over = ([r, g, b, a], [R, G, B]) => [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a), 1];
     // The window's own background first, then each box from the root in.
     const backdrop = (el) => {
       const boxes = [];
       for (let box = el; box; box = box.parentElement) boxes.unshift(box);
       return boxes.reduce((below, box) => over(rgba(getComputedStyle(box).backgroundColor), below), [255, 255, 255, 1]);
     };
     const channel = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
     const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
     const ratio = (a, b) => {
       const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
       return (light + 0.05) / (dark + 0.05);
     };
     const shown = (el) => {
       if (el.closest('[hidden], [inert], .visually-hidden, details:not([open]) > :not(summary)')) return false;
       const box = el.getBoundingClientRect();
       const style = getComputedStyle(el);
       return box.width > 1 && box.height > 1 && style.visibility !== 'hidden' && Number(style.opacity) > 0;
     };
     const name = (el) => el.tagName.toLowerCase() + ' "' + el.textContent.replace(/\\s+/g, ' ').trim().slice(0, 50) + '"';
     const letters = /\\p{L}|\\p{N}/u;
     const ownText = (el) => [...el.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && letters.test(node.data));
     const large = (style) => {
       const size = parseFloat(style.fontSize);
       return size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
     };
     // A control a person cannot use now is exempt, as the guidelines have it.
     const disabled = (el) => el.closest('button:disabled, [aria-disabled="true"], fieldset:disabled, input:disabled, select:disabled, textarea:disabled') !== null;
     const faults = [];
     for (const el of document.body.querySelectorAll('*')) {
       if (!ownText(el) || !shown(el) || disabled(el)) continue;
       const style = getComputedStyle(el);
       const ground = backdrop(el);
       const ink = over(rgba(style.color), ground);
       const wanted = large(style) ? 3 : 4.5;
       const measured = ratio(ink, ground);
       if (measured < wanted)
         faults.push(name(el) + ' is ' + measured.toFixed(2) + ':1 (' + style.color + ' on ' + ground.map(Math.round).slice(0, 3).join(',') + ')');
     }
     // Inside a sentence: the link flows inline, and the block it flows in
     // holds words of its own beside it, not only in boxes of their own (a
     // flex row's items, a list's entries, a button's label in a row).
     const inline = (el) => /^inline|^contents/.test(getComputedStyle(el).display);
     const flowsIn = (node, block) => {
       for (let el = node.parentElement; el && el !== block; el = el.parentElement) if (!inline(el)) return false;
       return true;
     };
     for (const link of document.body.querySelectorAll('a[href]')) {
       if (!shown(link) || !letters.test(link.textContent) || !inline(link)) continue;
       let block = link.parentElement;
       while (block && inline(block)) block = block.parentElement;
       if (!block) continue;
       const words = document.createTreeWalker(block, NodeFilter.SHOW_TEXT);
       let inText = false;
       for (let node = words.nextNode(); node && !inText; node = words.nextNode())
         inText = !node.parentElement.closest('a') && letters.test(node.data) && flowsIn(node, block) && shown(node.parentElement);
       if (!inText) continue;
       const style = getComputedStyle(link);
       const marked = style.textDecorationLine.includes('underline') ||
         (style.borderBottomStyle !== 'none' && parseFloat(style.borderBottomWidth) > 0);
       if (marked) continue;
       const ground = backdrop(link);
       const apart = ratio(over(rgba(style.color), ground), over(rgba(getComputedStyle(block).color), ground));
       if (apart < 3) faults.push(name(link) + ' is told from the text around it by colour alone, ' + apart.toFixed(2) + ':1');
     }
     return [...new Set(faults)];`,
  );
}
