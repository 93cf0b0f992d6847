// The calendar page on what an agent supplies through `corvane mcp`: the
// week from today by day, a long list of attendees unfolded, a longer
// window chosen that brings a later meeting, later days with nothing in
// them, and the agent's next list seen on a reload, which keeps the window.
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { rangeShownAs } from './figures';
import { click, control, field, find, mcpTool, see, text, useWorld } from './road';

const world = useWorld('calendar');

// An instant of the local day `days` from today, at `hour` o'clock.
function dayAt(days: number, hour: number): Date {
  const now = new Date();
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour);
}

function event(title: string, days: number, hour: number, fields: Record<string, unknown> = {}) {
  return {
    title,
    starts_at: dayAt(days, hour).toISOString(),
    ends_at: dayAt(days, hour + 1).toISOString(),
    ...fields,
  };
}

describe('the calendar page', () => {
  it('shows what an agent put in the calendar, for the days the person chooses', async () => {
    const w = world();
    const review = event('Design review', 0, 12, {
      source_app: 'teams',
      attendees: ['Ann', 'Bo', 'Cy', 'Dee', 'Ed'],
      auto_record: true,
    });
    const later = event('Quarterly planning', 10, 9);
    await mcpTool(w, 'set_upcoming_meetings', { events: [review, event('Budget sync', 1, 10), later] });
    const driver = await w.open();

    await click(driver, control('Calendar'), 'the Calendar page in the sidebar');
    await see(driver, 'Design review');
    await see(driver, 'Budget sync');
    const page = await find(driver, By.css('section.calendar'), 'the calendar');
    const shown = await page.getText();
    expect(shown).toContain('Records automatically');
    expect(shown).toContain('teams');
    expect(shown).toContain('From reviewer');
    expect(shown).not.toContain('Quarterly planning');

    // Each meeting's times, as the person's desktop writes them.
    const timeOf = async (title: string) =>
      (
        await find(
          driver,
          By.xpath(`//div[contains(@class, 'row')][.//span[normalize-space(.)='${title}']]//time`),
          `the time of ${title}`,
        )
      ).getText();
    const short: Intl.DateTimeFormatOptions = { timeStyle: 'short' };
    expect(await timeOf('Design review')).toBe(
      await rangeShownAs(driver, dayAt(0, 12).getTime(), dayAt(0, 13).getTime(), short),
    );
    expect(await timeOf('Budget sync')).toBe(await rangeShownAs(driver, dayAt(1, 10).getTime(), dayAt(1, 11).getTime(), short));

    await click(driver, control('and 2 more'), 'the folded attendees');
    await see(driver, 'Dee');
    await see(driver, 'Ed');

    // Two weeks reach the later meeting, and the address keeps the choice.
    const days = await find(driver, field('Days shown'), 'the length of the window');
    await days.findElement(By.xpath("./option[normalize-space(.)='14 days']")).click();
    await see(driver, 'Quarterly planning');
    expect(await driver.getCurrentUrl()).toMatch(/#\/calendar\?from=\d{4}-\d{2}-\d{2}&days=14$/);

    await click(driver, control('Later days'), 'the next two weeks');
    await see(driver, 'No meetings in these days');

    // The agent's next list replaces its last; a reload shows it on the same days.
    await mcpTool(w, 'set_upcoming_meetings', { events: [event('Quarterly planning, moved', 15, 9)] });
    await driver.navigate().refresh();
    await find(driver, text('Quarterly planning, moved'), 'the moved meeting after the reload');
    expect(await driver.getCurrentUrl()).toMatch(/days=14$/);
    await click(driver, control('Today'), 'back to today');
    await see(driver, 'No meetings in these days');
  });
});
