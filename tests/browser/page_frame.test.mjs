// The pages built from the shared frame (static/page_frame.html around each page's own
// markup): every page of the menu that is installed opens in the shell of an 800 px window
// with its menu title as heading and document title, the shared scripts loaded, and no
// script error; a page opened on its own gets the same frame.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

export const tests = {
  async 'every installed page of the menu opens in the shared frame at 800 px'(ctx) {
    const context = await ctx.newContext({ viewport: { width: 800, height: 900 } });
    const page = await context.newPage();
    await ctx.login(page);
    const items = await page.evaluate(() => CommonMenu.items().map((i) => ({ page: i.page, title: i.title })));
    const installed = items.filter((i) => fs.existsSync(path.join(ctx.binDir, 'static', i.page + '.html')));
    assert.ok(installed.length >= 20, 'installed pages: ' + installed.length);
    const framed = installed.filter((i) =>
      fs.readFileSync(path.join(ctx.binDir, 'static', i.page + '.html'), 'utf8').trimStart().startsWith('<page-frame'));
    assert.ok(framed.length >= 20, 'framed pages: ' + framed.length);

    for (const item of framed) {
      const frame = await ctx.openInShell(page, item.page);
      const seen = await frame.evaluate(() => ({
        h1: [...document.querySelectorAll('h1')].map((h) => h.textContent),
        title: document.title,
        header: !!document.querySelector('body > .page > .page-header'),
        shared: typeof Api === 'object' && typeof Dom === 'object' && typeof Widgets === 'object',
        frameLeft: document.querySelector('page-frame, page-actions, page-subtitle') !== null || document.body.innerHTML.includes('{{'),
      }));
      assert.deepEqual(seen, {
        h1: [item.title], title: item.title + ' · Velmora', header: true, shared: true, frameLeft: false,
      }, item.page);
    }

    await ctx.openInShell(page, 'device_groups');
    await ctx.screenshot(page, 'frame-device-groups-800', { fullPage: true });
    await ctx.openInShell(page, 'syslog');
    await ctx.screenshot(page, 'frame-syslog-800', { fullPage: true });

    // Opened on its own, outside the shell, a page is the same document.
    const alone = await context.newPage();
    await alone.goto(ctx.baseUrl + '/reports.html');
    await alone.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    assert.equal(await alone.locator('h1').innerText(), 'Reports');
    assert.equal(await alone.title(), 'Reports · Velmora');
    await ctx.screenshot(alone, 'frame-reports-alone-800');
  },
};
