// The accessibility checker axe-core, run inside the window on the page as
// it is drawn. Its script goes into the document once and stays there while
// the window moves between pages, which are views of that one document.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { WebDriver } from 'selenium-webdriver';
import { until } from './road';

const axeScript = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The findings that keep a person from using the page (axe's "serious" and
// "critical"), each as its rule, what the rule asks, and every element it
// found with what axe measured there. A "moderate" or "minor" finding is
// a matter of taste or of structure and is left to review.
const BLOCKING = ['serious', 'critical'];

interface Finding {
  id: string;
  impact: string | null;
  help: string;
  nodes: { target: unknown[]; html: string; failureSummary?: string }[];
}

// The run starts in the page and its answer is read back once it is there,
// so a slow machine only makes the road wait longer, within its own limit.
export async function axeFaults(driver: WebDriver): Promise<string[]> {
  if (!(await driver.executeScript<boolean>(`return typeof window.axe?.run === 'function';`)))
    await driver.executeScript(`${axeScript}\nreturn true;`);
  await driver.executeScript(
    `window.roadAxeAnswer = null;
     window.axe.run(document).then(
       (found) => { window.roadAxeAnswer = JSON.stringify({ violations: found.violations }); },
       (error) => { window.roadAxeAnswer = JSON.stringify({ error: String(error) }); });`,
  );
  const answer = await until('the accessibility check of the page', () =>
    driver.executeScript<string | null>('return window.roadAxeAnswer;'),
  );
  const { violations, error } = JSON.parse(answer) as { violations?: Finding[]; error?: string };
  if (error !== undefined) throw new Error(`the accessibility check could not run: ${error}`);
  const plain = (text: string) => text.replace(/\s+/g, ' ').trim();
  return (violations ?? [])
    .filter((finding) => BLOCKING.includes(finding.impact ?? ''))
    .flatMap((finding) =>
      finding.nodes.map(
        (node) =>
          `${finding.id} (${finding.impact}, ${finding.help}): ${node.target.join(' ')} ${plain(node.html).slice(0, 120)}: ` +
          plain(node.failureSummary ?? ''),
      ),
    );
}
