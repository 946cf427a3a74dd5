// The syslog dashboard, the security dashboard and the security-event and failed-login lists
// with messages from the real receiver, stored rows, devices, pings and a backup: as an
// administrator, then as a viewer in an 800 px window from the keyboard.
import assert from 'node:assert/strict';

import { expectText } from './harness.mjs';
import { header, sendDatagram, sql, startStack } from './syslog_stack.mjs';

const RUN = Math.random().toString(36).slice(2, 7);
const SEVERITIES = [[0, 'EMERGENCY'], [2, 'CRITICAL'], [3, 'ERROR'], [4, 'WARNING'], [6, 'INFO']];

function fixture() {
  const rows = [
    "INSERT INTO switches (name, ip, username, password) VALUES ('edge-1', '10.30.0.1', 'u', 'p')",
    "INSERT INTO switches (name, ip, username, password) VALUES ('edge-2', '10.30.0.2', 'u', 'p')",
    "INSERT INTO ping_results (device_ip, success, timestamp) VALUES ('10.30.0.1', 1, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime'))",
    "INSERT INTO ping_results (device_ip, success, timestamp) VALUES ('127.0.0.2', 1, strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', '-1 minutes'))",
    "INSERT INTO backups (switch_id, timestamp, status, changes_detected) SELECT id, datetime('now', 'localtime', '-1 hours'), 'success', 'Configuration changed: 2 lines' FROM switches WHERE name = 'edge-1'",
  ];
  for (let i = 0; i < 64; i += 1) {
    const [level, name] = SEVERITIES[i % SEVERITIES.length];
    const device = i % 3 === 0 ? 'edge-2' : 'edge-1';
    const text = i % 8 === 0 ? `SSH authentication failed for user op${i}` : `interface flap ${i}`;
    rows.push('INSERT INTO syslog_messages (timestamp, device_ip, device_name, severity_level, severity_name, subsystem, ' +
      "message_code, raw_message, parsed_message) VALUES (datetime('now', 'localtime', '-" + (5 + i * 37) + " minutes'), " +
      `'10.30.0.${device === 'edge-1' ? 1 : 2}', '${device}', ${level}, '${name}', '${i % 2 ? 'LINEPROTO' : 'SSH'}', 'C${i}', 'raw', '${text}')`);
  }
  return rows;
}

// The hourly summary as the aggregator writes it, for every stored hour (it counts only the
// last two hours by itself).
const AGGREGATE = 'INSERT OR REPLACE INTO syslog_stats_hourly (hour_bucket, device_ip, severity_name, subsystem, message_count) ' +
  "SELECT strftime('%Y-%m-%d %H:00:00', timestamp), device_ip, severity_name, COALESCE(subsystem, 'unknown'), COUNT(*) " +
  'FROM syslog_messages GROUP BY 1, 2, 3, 4';

async function stackWithData(ctx) {
  const { dashboard, port } = await startStack(ctx);
  sql(ctx, dashboard.dataFolder, fixture());
  await sendDatagram(port, `<188>${header()}: %SEC_LOGIN-4-LOGIN_FAILED: Login failed [user: eve${RUN}]`, '127.0.0.2');
  await sendDatagram(port, `<187>${header()}: %AUTH-3-FAIL: user admin LOGIN FAIL from 10.9.9.${RUN.length}`, '127.0.0.2');
  await ctx.waitFor(() => sql(ctx, dashboard.dataFolder, ['SELECT COUNT(*) FROM syslog_messages'])[0] >= 66,
    { message: 'the receiver storing both datagrams' });
  sql(ctx, dashboard.dataFolder, [AGGREGATE]);
  return dashboard;
}

const count = (ctx, dashboard, where) => sql(ctx, dashboard.dataFolder, [`SELECT COUNT(*) FROM syslog_messages WHERE ${where}`])[0];

export const tests = {
  async 'the dashboards and lists show the stored messages'(ctx) {
    const dashboard = await stackWithData(ctx);
    const page = await ctx.newPage({ baseUrl: dashboard.url });

    let frame = await ctx.openInShell(page, 'syslog_dashboard');
    const day = count(ctx, dashboard, "timestamp >= strftime('%Y-%m-%d %H:00:00', 'now', 'localtime', '-23 hours')");
    await expectText(frame.locator('#stat-total'), String(day), { exact: true });
    await expectText(frame.locator('#stat-devices'), '3', { exact: true });
    await expectText(frame.locator('#server-line'), 'UDP port 514');
    for (const id of ['volume-chart', 'trend-chart', 'severity-chart', 'device-chart', 'subsystem-chart']) {
      const label = await frame.locator('#' + id).getAttribute('aria-label');
      assert.ok(label && !label.endsWith('No data'), `${id} has data: ${label}`);
    }
    assert.match(await frame.locator('#device-chart').getAttribute('aria-label'), /edge-1: \d+/);
    await ctx.screenshot(page, 'syslog dashboard', { fullPage: true });
    await frame.selectOption('#span', '7');
    await expectText(frame.locator('#stat-total'), String(count(ctx, dashboard, '1=1')), { exact: true });
    await expectText(frame.locator('#stat-total-hint'), 'all stored');

    frame = await ctx.openInShell(page, 'security_dashboard');
    const severe = count(ctx, dashboard, "severity_level <= 2 AND timestamp >= datetime('now', 'localtime', '-7 days')");
    await expectText(frame.locator('#stat-events'), String(severe), { exact: true });
    await expectText(frame.locator('#stat-changes'), '1', { exact: true });
    await expectText(frame.locator('#stat-availability-hint'), '2 of 3 answering pings');
    // Not all answer: the figure is a warning, not shown in the colour of a healthy network.
    assert.equal(await frame.evaluate(() => document.getElementById('stat-availability').closest('.stat').className), 'stat warn');
    const health = frame.locator('#health-body tr', { hasText: 'edge-1' });
    await expectText(health, 'critical');
    await expectText(frame.locator('#health-body tr', { hasText: 'edge-2' }), 'offline');
    assert.match(await frame.locator('#login-chart').getAttribute('aria-label'), /core-1: 1/);
    await ctx.screenshot(page, 'security dashboard', { fullPage: true });
    // The whole page opened on its own, health table included.
    const alone = await page.context().newPage();
    await alone.goto(dashboard.url + '/security_dashboard.html');
    await alone.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await ctx.screenshot(alone, 'security dashboard whole page', { fullPage: true });
    await alone.close();
    await frame.click('#open-events');

    await page.waitForFunction(() => document.body.dataset.page === 'security_events');
    frame = page.frame({ name: 'content' });
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    const events = count(ctx, dashboard, "severity_level <= 3 AND timestamp >= datetime('now', 'localtime', '-7 days')");
    assert.ok(events > 25 && events <= 50, `${events} events`);
    await expectText(frame.locator('#page-info'), `1–${events} of ${events} · page 1 of 1`, { exact: true });
    await frame.selectOption('#page-size', '25');
    await expectText(frame.locator('#page-info'), `1–25 of ${events} · page 1 of 2`, { exact: true });
    // From the keyboard: on the last page "Older" switches off and the keyboard moves to "Newer".
    await frame.focus('#next-page');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#page-info'), `26–${events} of ${events} · page 2 of 2`, { exact: true });
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'prev-page');
    await frame.selectOption('#filter-severity', 'CRITICAL');
    const critical = count(ctx, dashboard, "severity_name = 'CRITICAL' AND timestamp >= datetime('now', 'localtime', '-7 days')");
    await expectText(frame.locator('#page-info'), `1–${critical} of ${critical} · page 1 of 1`, { exact: true });
    await frame.selectOption('#filter-device', 'edge-2');
    const critical2 = count(ctx, dashboard, "severity_name = 'CRITICAL' AND device_name = 'edge-2' AND timestamp >= datetime('now', 'localtime', '-7 days')");
    assert.ok(critical2 > 0 && critical2 < critical);
    await expectText(frame.locator('#page-info'), `1–${critical2} of ${critical2} · page 1 of 1`, { exact: true });
    assert.equal(await frame.locator('#list-body tr', { hasText: 'edge-1' }).count(), 0);
    await ctx.screenshot(page, 'security events');

    frame = await ctx.openInShell(page, 'failed_logins');
    await expectText(frame.locator('#list-body'), 'LOGIN FAIL');
    await expectText(frame.locator('#list-body'), `Login failed [user: eve${RUN}]`);
    await expectText(frame.locator('#page-info'), '1–10 of 10 · page 1 of 1', { exact: true });
    await frame.selectOption('#filter-device', 'core-1');
    await expectText(frame.locator('#page-info'), '1–2 of 2 · page 1 of 1', { exact: true });
    await ctx.screenshot(page, 'failed logins');
  },

  async 'a viewer reads every page in an 800 px window from the keyboard'(ctx) {
    const dashboard = await stackWithData(ctx);
    const api = await ctx.apiAs(undefined, { baseUrl: dashboard.url });
    const viewer = { username: `viewer_${RUN}`, password: `Viewer-${RUN}-pw`, role: 'viewer', is_active: true };
    assert.equal((await api.post('/api/users', viewer)).success, true);
    const context = await ctx.newContext({ baseUrl: dashboard.url, viewport: { width: 800, height: 760 } });
    await ctx.apiLogin(context, dashboard.url, viewer);
    const page = await context.newPage();
    await page.goto(dashboard.url + '/app_shell.html');
    await ctx.waitForShell(page);

    for (const name of ['syslog_dashboard', 'security_dashboard', 'security_events', 'failed_logins']) {
      const frame = await ctx.openInShell(page, name);
      assert.equal(await frame.locator('.alert-error:not([hidden])').count(), 0, `${name} shows no error`);
      const width = await frame.evaluate(() => document.documentElement.scrollWidth);
      const inner = await frame.evaluate(() => window.innerWidth);
      assert.ok(width <= inner, `${name} fits its frame (scroll width ${width}, frame ${inner})`);
      await ctx.screenshot(page, `${name} viewer 800px`, { fullPage: true });
    }

    // Keyboard only on the failed-login list: choose a device, then page size, by arrow keys.
    const frame = page.frame({ name: 'content' });
    await frame.focus('#filter-device');
    await page.keyboard.press('ArrowDown');
    await expectText(frame.locator('#page-info'), '1–2 of 2 · page 1 of 1', { exact: true });
    await page.keyboard.press('Shift+Tab');
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'span');
    await page.keyboard.press('ArrowDown');
    await expectText(frame.locator('#page-info'), 'of 2 · page 1 of 1');
    assert.equal(await frame.evaluate(() => new URLSearchParams(location.search).get('days')), '30');
  },
};
