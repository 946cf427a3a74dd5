// The syslog message browser used as a network engineer uses it: messages from the real
// receiver and stored rows, filters, paging, a text search, a device's own view, live
// refresh; as a viewer, in an 800 px window and from the keyboard.
import assert from 'node:assert/strict';

import { expectText } from './harness.mjs';
import { header, sendDatagram, sql, startStack } from './syslog_stack.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

function fixtureRows(count) {
  const statements = [];
  for (let i = 0; i < count; i += 1) {
    const minutes = 30 + i * 7;
    statements.push('INSERT INTO syslog_messages (timestamp, device_ip, device_name, severity_level, severity_name, ' +
      "subsystem, raw_message, parsed_message) VALUES (datetime('now', 'localtime', '-" + minutes + " minutes'), " +
      `'10.20.0.${i % 4}', 'access-${i % 4}', ${i % 3 === 0 ? 4 : 6}, '${i % 3 === 0 ? 'WARNING' : 'INFO'}', ` +
      `'${i % 2 ? 'OSPF' : 'DHCP'}', 'raw ${i}', 'routine message ${i} <b>not markup</b>')`);
  }
  return statements;
}

export const tests = {
  async 'messages are browsed, filtered, searched and opened per device'(ctx) {
    const { dashboard, port } = await startStack(ctx);
    sql(ctx, dashboard.dataFolder, fixtureRows(70));
    await sendDatagram(port, `<187>${header()}: %LINK-3-UPDOWN: Interface Gi0/${RUN} changed state to down`, '127.0.0.2');
    await sendDatagram(port, `<189>${header()}: %SYS-5-CONFIG_I: Configured from console by admin (sale 50%_off)`, '127.0.0.2');
    await ctx.waitFor(() => sql(ctx, dashboard.dataFolder, ['SELECT COUNT(*) FROM syslog_messages'])[0] >= 72,
      { message: 'the receiver storing both datagrams' });

    const page = await ctx.newPage({ baseUrl: dashboard.url });
    const frame = await ctx.openInShell(page, 'syslog');
    await expectText(frame.locator('#stat-total'), '72', { exact: true });
    await expectText(frame.locator('#page-info'), '1–50 of 72 · page 1 of 2', { exact: true });
    // The two datagrams are the newest rows; stored in one second they tie, so either may lead.
    const rows = frame.locator('#messages-body tr:not(.raw-row)');
    await expectText(rows.first(), 'core-1');
    const sent = rows.filter({ hasText: `Gi0/${RUN}` });
    await expectText(sent, 'core-1');
    assert.match((await rows.nth(0).innerText()) + (await rows.nth(1).innerText()), new RegExp(`Gi0/${RUN}`));
    // Stored text is shown as text, not as markup.
    assert.equal(await frame.locator('#messages-body b').count(), 0);
    await ctx.screenshot(page, 'syslog messages');

    // From the keyboard: on the last page "Older" switches off and the keyboard moves to "Newer".
    await frame.focus('#next-page');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#page-info'), '51–72 of 72 · page 2 of 2', { exact: true });
    assert.equal(await frame.isDisabled('#next-page'), true);
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'prev-page');

    const warnings = sql(ctx, dashboard.dataFolder, ["SELECT COUNT(*) FROM syslog_messages WHERE severity_name = 'WARNING'"])[0];
    await frame.selectOption('#filter-severity', 'WARNING');
    await expectText(frame.locator('#page-info'), `of ${warnings} · page 1 of 1`);
    await frame.click('#clear-button');
    await frame.fill('#filter-search', '50%_OFF');
    await frame.press('#filter-search', 'Enter');
    await expectText(frame.locator('#page-info'), '1–1 of 1 · page 1 of 1', { exact: true });
    await frame.click('#clear-button');
    await frame.selectOption('#filter-subsystem', 'OSPF');
    await expectText(frame.locator('#page-info'), 'of 35 ·');

    // The message as received, then the device's own view.
    await frame.click('#clear-button');
    await expectText(frame.locator('#page-info'), 'of 72 ·');
    await frame.locator('#messages-body tr:not(.raw-row)').filter({ hasText: `Gi0/${RUN}` }).locator('.expand').click();
    await expectText(frame.locator('#messages-body tr.raw-row:not([hidden])').first(), '%LINK-3-UPDOWN');
    await frame.locator('#messages-body .device-link', { hasText: '127.0.0.2' }).first().click();
    await expectText(frame.locator('#device-summary'), 'The latest 2 messages.', { exact: true });
    await expectText(frame.locator('#device-view-title'), 'Device 127.0.0.2');
    await ctx.screenshot(page, 'syslog device view', { fullPage: true });
    await frame.fill('#device-ip', '');
    await frame.fill('#device-name', 'access-1');
    await frame.click('#device-search');
    await expectText(frame.locator('#device-summary'), 'The latest 18 messages.', { exact: true });
    // Found by name, shown in the list by the one address those messages come from; a name
    // over several addresses has no address to give the list.
    await frame.click('#device-filter-button');
    assert.equal(await frame.inputValue('#filter-device'), '10.20.0.1');
    await expectText(frame.locator('#page-info'), '1–18 of 18 · page 1 of 1', { exact: true });
    await frame.fill('#device-name', 'access-');
    await frame.click('#device-search');
    await expectText(frame.locator('#device-summary'), 'The latest 50 messages.', { exact: true });
    assert.equal(await frame.isDisabled('#device-filter-button'), true);

    // Live refresh picks up a new message without a click.
    await frame.click('#device-close');
    await frame.click('#clear-button');
    await expectText(frame.locator('#page-info'), 'of 72 ·');
    await frame.check('#live-refresh');
    // The message opened above stays open through the redraws, and the keyboard stays on it.
    const openToggle = frame.locator('#messages-body tr:not(.raw-row)').filter({ hasText: `Gi0/${RUN}` }).locator('.expand');
    assert.equal(await openToggle.getAttribute('aria-expanded'), 'true');
    await openToggle.focus();
    await sendDatagram(port, `<190>${header()}: %SYS-6-LOGOUT: live ${RUN}`, '127.0.0.2');
    await expectText(frame.locator('#messages-body'), `live ${RUN}`, { timeout: 30000 });
    await expectText(frame.locator('#stat-total'), '73', { exact: true });
    await expectText(frame.locator('#messages-body tr.raw-row:not([hidden])'), '%LINK-3-UPDOWN');
    assert.equal(await frame.evaluate(() => document.activeElement.closest('tr') && document.activeElement.matches('.expand')
      && document.activeElement.closest('tr').innerText), await openToggle.evaluate((b) => b.closest('tr').innerText));
  },

  async 'a viewer browses in an 800 px window from the keyboard'(ctx) {
    const { dashboard, port } = await startStack(ctx);
    sql(ctx, dashboard.dataFolder, fixtureRows(12));
    await sendDatagram(port, `<188>${header()}: %SEC_LOGIN-4-LOGIN_FAILED: Login failed [user: eve]`, '127.0.0.2');
    await ctx.waitFor(() => sql(ctx, dashboard.dataFolder, ['SELECT COUNT(*) FROM syslog_messages'])[0] >= 13);
    const api = await ctx.apiAs(undefined, { baseUrl: dashboard.url });
    const viewer = { username: `viewer_${RUN}`, password: `Viewer-${RUN}-pw`, role: 'viewer', is_active: true };
    assert.equal((await api.post('/api/users', viewer)).success, true);

    const context = await ctx.newContext({ baseUrl: dashboard.url, viewport: { width: 800, height: 700 } });
    await ctx.apiLogin(context, dashboard.url, viewer);
    const page = await context.newPage();
    await page.goto(dashboard.url + '/app_shell.html');
    await ctx.waitForShell(page);
    const frame = await ctx.openInShell(page, 'syslog');
    await expectText(frame.locator('#page-info'), '1–13 of 13', { exact: false });

    // Keyboard only: type a search and press Enter, then reach a device link and open it.
    await frame.focus('#filter-search');
    await page.keyboard.type('login failed');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#page-info'), '1–1 of 1 · page 1 of 1', { exact: true });
    await frame.focus('#messages-body .expand');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#messages-body tr.raw-row:not([hidden])'), 'SEC_LOGIN');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#device-summary'), 'The latest 1 message.', { exact: true });
    const width = await frame.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 800, `the page fits 800 px (scroll width ${width})`);
    await ctx.screenshot(page, 'syslog viewer 800px', { fullPage: true });
    await page.keyboard.press('Escape');
    assert.equal(await frame.isHidden('#device-view'), true);
    // The keyboard is back on the device link that opened the view.
    assert.equal(await frame.evaluate(() => document.activeElement.matches('#messages-body .device-link')), true,
      await frame.evaluate(() => document.activeElement.outerHTML.slice(0, 120)));
  },
};
