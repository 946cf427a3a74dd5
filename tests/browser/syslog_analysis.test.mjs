// The syslog analysis page over messages from the real receiver and stored rows: health,
// insights and each analysis with its chart and its way down to the messages (as an
// administrator); then a viewer in an 800 px window from the keyboard.
import assert from 'node:assert/strict';

import { expectText } from './harness.mjs';
import { header, sendDatagram, sql, startStack } from './syslog_stack.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

function insert(minutesBack, level, name, device, ip, text, interfaceInfo = null) {
  return 'INSERT INTO syslog_messages (timestamp, device_ip, device_name, severity_level, severity_name, raw_message, ' +
    `parsed_message, interface_info) VALUES (datetime('now', 'localtime', '-${minutesBack} minutes'), '${ip}', ` +
    `'${device}', ${level}, '${name}', 'raw', '${text}', ${interfaceInfo === null ? 'NULL' : `'${interfaceInfo}'`})`;
}

function fixture() {
  const rows = [];
  // Seven state changes of one interface: a flapping interface.
  for (let i = 0; i < 7; i += 1) {
    rows.push(insert(10 + i * 3, 3, 'ERROR', 'edge-1', '10.40.0.1',
      `%LINK-3-UPDOWN: Interface Gi1/0/${RUN.length}, changed state to ${i % 2 ? 'up' : 'down'}`,
      `{"name":"Gi1/0/${RUN.length}"}`));
  }
  // Six failed logins: the brute-force insight.
  for (let i = 0; i < 6; i += 1) rows.push(insert(30 + i, 4, 'WARNING', 'edge-2', '10.40.0.2', `SSH failed login for op${RUN}`));
  // One error at the same minute of three hours: an hourly pattern.
  for (const back of [61, 121, 181]) rows.push(insert(back, 3, 'ERROR', 'edge-3', '10.40.0.3', `Fan tray ${RUN} error`));
  // An emergency (an anomaly) and plenty of quiet traffic.
  rows.push(insert(5, 0, 'EMERGENCY', 'edge-2', '10.40.0.2', `Power supply ${RUN} failed`));
  for (let i = 0; i < 40; i += 1) rows.push(insert(20 + i * 20, 6, 'INFO', i % 2 ? 'edge-1' : 'edge-3', i % 2 ? '10.40.0.1' : '10.40.0.3', `heartbeat ${i}`));
  return rows;
}

async function stackWithData(ctx) {
  const { dashboard, port } = await startStack(ctx);
  sql(ctx, dashboard.dataFolder, fixture());
  await sendDatagram(port, `<187>${header()}: %SYS-3-CPUHOG: Task ran for 2000 msec ${RUN}`, '127.0.0.2');
  await ctx.waitFor(() => sql(ctx, dashboard.dataFolder, ['SELECT COUNT(*) FROM syslog_messages'])[0] >= 58,
    { message: 'the receiver storing the datagram' });
  return dashboard;
}

const count = (ctx, dashboard, where) => sql(ctx, dashboard.dataFolder, [`SELECT COUNT(*) FROM syslog_messages WHERE ${where}`])[0];

export const tests = {
  async 'the analysis shows health, insights and each analysis, and opens the messages behind them'(ctx) {
    const dashboard = await stackWithData(ctx);
    // A sender with neither host name nor device name: listed by its address.
    sql(ctx, dashboard.dataFolder, ["INSERT INTO syslog_messages (timestamp, device_ip, severity_level, severity_name, " +
      `raw_message, parsed_message) VALUES (datetime('now', 'localtime', '-12 minutes'), '10.40.0.9', 6, 'INFO', 'raw', 'unnamed ${RUN}')`]);
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    let frame = await ctx.openInShell(page, 'syslog_analysis');

    const day = "timestamp >= datetime('now', 'localtime', '-24 hours')";
    const total = count(ctx, dashboard, day);
    const errors = count(ctx, dashboard, `${day} AND severity_level <= 3`);
    const health = 100 - Math.trunc((errors / total) * 100);
    await expectText(frame.locator('#health-score'), String(health), { exact: true });
    await expectText(frame.locator('#stat-critical'), '1', { exact: true });
    await expectText(frame.locator('#insights-list'), 'Interface Flapping Detected');
    await expectText(frame.locator('#insights-list'), '1 interface showing instability with 7 state changes detected');
    await expectText(frame.locator('#insights-list'), '6 failed login attempts detected');
    await expectText(frame.locator('#anomalies-body'), `Power supply ${RUN} failed`);
    await expectText(frame.locator('#correlations-body'), `Task ran for 2000 msec ${RUN}`);
    await expectText(frame.locator('#patterns-body'), 'Event occurs at :');
    await expectText(frame.locator('#patterns-body'), `Fan tray ${RUN} error`);
    for (const id of ['health-chart', 'flapping-chart', 'errors-chart', 'devices-chart', 'patterns-chart', 'correlations-chart']) {
      const label = await frame.locator('#' + id).getAttribute('aria-label');
      assert.ok(label && !label.endsWith('No data'), `${id} has data: ${label}`);
    }
    assert.match(await frame.locator('#flapping-chart').getAttribute('aria-label'), new RegExp(`Gi1/0/${RUN.length} · edge-1: 7`));
    assert.match(await frame.locator('#devices-chart').getAttribute('aria-label'), /edge-1: 27/);
    await ctx.screenshot(page, 'syslog analysis', { fullPage: true });
    const alone = await page.context().newPage();
    await alone.goto(dashboard.url + '/syslog_analysis.html');
    await alone.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await ctx.screenshot(alone, 'syslog analysis whole page', { fullPage: true });
    await alone.close();

    // From the flapping interface to its messages in the syslog browser.
    await frame.locator('#flapping-body tr', { hasText: 'edge-1' }).getByRole('link', { name: 'Messages' }).click();
    await page.waitForFunction(() => document.body.dataset.page === 'syslog');
    frame = page.frame({ name: 'content' });
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    assert.equal(await frame.inputValue('#filter-search'), `Gi1/0/${RUN.length}`);
    assert.equal(await frame.inputValue('#filter-device'), '10.40.0.1');
    assert.equal(await frame.inputValue('#filter-hours'), '24');
    await expectText(frame.locator('#page-info'), '1–7 of 7 · page 1 of 1', { exact: true });
    await ctx.screenshot(page, 'syslog analysis drill to flapping messages');

    // A top error opens its messages with its severity.
    frame = await ctx.openInShell(page, 'syslog_analysis');
    await frame.locator('#errors-body tr', { hasText: `2000 msec ${RUN}` }).getByRole('link', { name: 'Messages' }).click();
    await page.waitForFunction(() => document.body.dataset.page === 'syslog');
    frame = page.frame({ name: 'content' });
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    assert.equal(await frame.inputValue('#filter-severity'), 'ERROR');
    await expectText(frame.locator('#page-info'), '1–1 of 1 · page 1 of 1', { exact: true });

    // An active device known only by its address opens that address's messages.
    frame = await ctx.openInShell(page, 'syslog_analysis');
    await frame.locator('#devices-body tr', { hasText: '10.40.0.9' }).getByRole('link', { name: 'Messages' }).click();
    await page.waitForFunction(() => document.body.dataset.page === 'syslog');
    frame = page.frame({ name: 'content' });
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await expectText(frame.locator('#device-summary'), 'The latest 1 message.', { exact: true });
    await expectText(frame.locator('#device-body'), `unnamed ${RUN}`);

    // The window is kept in the address; the last hour has its own health score.
    frame = await ctx.openInShell(page, 'syslog_analysis');
    await frame.selectOption('#window', '1');
    await frame.waitForFunction(() => window.location.search === '?hours=1');
    await expectText(frame.locator('#window-note'), 'last hour');
    const hour = "timestamp >= datetime('now', 'localtime', '-1 hours')";
    const hourHealth = 100 - Math.trunc((count(ctx, dashboard, `${hour} AND severity_level <= 3`) / count(ctx, dashboard, hour)) * 100);
    assert.notEqual(hourHealth, health);
    await expectText(frame.locator('#health-score'), String(hourHealth), { exact: true });
  },

  async 'a viewer reads the analysis in an 800 px window from the keyboard'(ctx) {
    const dashboard = await stackWithData(ctx);
    const api = await ctx.apiAs(undefined, { baseUrl: dashboard.url });
    const viewer = { username: `viewer_${RUN}`, password: `Viewer-${RUN}-pw`, role: 'viewer', is_active: true };
    assert.equal((await api.post('/api/users', viewer)).success, true);
    const context = await ctx.newContext({ baseUrl: dashboard.url, viewport: { width: 800, height: 760 } });
    await ctx.apiLogin(context, dashboard.url, viewer);
    const page = await context.newPage();
    await page.goto(dashboard.url + '/app_shell.html');
    await ctx.waitForShell(page);

    let frame = await ctx.openInShell(page, 'syslog_analysis');
    await expectText(frame.locator('#insights-list'), 'Multiple Failed Login Attempts');
    assert.equal(await frame.locator('.alert-error:not([hidden])').count(), 0, 'no error');
    const width = await frame.evaluate(() => document.documentElement.scrollWidth);
    const inner = await frame.evaluate(() => window.innerWidth);
    assert.ok(width <= inner, `the page fits its frame (scroll width ${width}, frame ${inner})`);
    await ctx.screenshot(page, 'syslog analysis viewer 800px', { fullPage: true });
    const alone = await context.newPage();
    await alone.goto(dashboard.url + '/syslog_analysis.html');
    await alone.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    assert.ok(await alone.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'alone it fits 800 px');
    await ctx.screenshot(alone, 'syslog analysis viewer 800px whole page', { fullPage: true });
    await alone.close();

    // The window by arrow keys, then Tab to the first anomaly's link and Enter.
    await frame.focus('#window');
    await page.keyboard.press('ArrowDown');
    await frame.waitForFunction(() => window.location.search === '?hours=168');
    await expectText(frame.locator('#window-note'), 'last 7 days');
    await frame.focus('#refresh-button');
    const link = frame.locator('#anomalies-body a').first();
    for (let i = 0; i < 40 && !(await link.evaluate((a) => a === document.activeElement)); i += 1) {
      await page.keyboard.press('Tab');
    }
    assert.ok(await link.evaluate((a) => a === document.activeElement), 'the first anomaly link takes the keyboard');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.body.dataset.page === 'syslog');
    frame = page.frame({ name: 'content' });
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    assert.equal(await frame.inputValue('#filter-search'), `Power supply ${RUN} failed`);
    await expectText(frame.locator('#page-info'), '1–1 of 1 · page 1 of 1', { exact: true });
    await ctx.screenshot(page, 'syslog analysis viewer drill down');
  },
};
