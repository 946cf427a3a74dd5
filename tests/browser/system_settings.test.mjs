// The system settings page used as an administrator and a viewer use it, with the real
// syslog receiver beside the dashboard: a filter added on the page drops the datagrams it
// matches, and its hit count rises on the page.
import assert from 'node:assert/strict';
import dgram from 'node:dgram';
import path from 'node:path';

import { expectText } from './harness.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

async function startReceiver(ctx, dashboard) {
  const port = await ctx.freeUdpPort();
  const receiver = ctx.startProcess([path.join(ctx.binDir, 'syslog-receiver')], {
    name: 'syslog-receiver',
    env: { PROGRAMDATA: dashboard.programData, VELMORA_SYSLOG_PORT: String(port), VELMORA_DASHBOARD_URL: dashboard.url },
  });
  await receiver.waitForLine('Press Ctrl+C to stop the server', 30000);
  return { receiver, port };
}

function sendDatagrams(port, messages) {
  const socket = dgram.createSocket('udp4');
  return new Promise((resolve, reject) => {
    let left = messages.length;
    for (const message of messages) {
      socket.send(Buffer.from(message), port, '127.0.0.1', (err) => {
        if (err) { socket.close(); reject(err); return; }
        left -= 1;
        if (left === 0) { socket.close(); resolve(); }
      });
    }
  });
}

// A syslog header date (no year) about 100 days back, on a two-digit day so that it parses.
function monthsAgoStamp() {
  const d = new Date(Date.now() - 100 * 86400000);
  while (d.getDate() < 10) d.setDate(d.getDate() - 1);
  const month = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][d.getMonth()];
  return `${month} ${d.getDate()} 10:30:05`;
}

async function hitCell(frame, filterText) {
  const row = frame.locator('#filters-table tbody tr', { has: frame.locator('code.filter-text', { hasText: filterText }) });
  return (await row.locator('td[data-key="hit_count"]').innerText()).trim();
}

export const tests = {
  async 'an administrator adds a filter and watches its hit count rise as the receiver drops matching messages'(ctx) {
    const dashboard = await ctx.startDashboard();
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    // The first visit of a new installation, before the receiver ever ran: no filter table
    // yet (the list creates it, the counts do not), and no error about it, however slowly
    // the list answers.
    await page.route('**/api/syslog/filters', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 300));
      await route.continue();
    }, { times: 1 });
    const frame = await ctx.openInShell(page, 'system_settings');
    // Read at once: the page's own refresh half a minute later would hide the fault.
    assert.equal(await frame.isHidden('#filters-error'), true, await frame.locator('#filters-error').innerText());
    assert.equal(await frame.locator('#stat-total').innerText(), '0');
    const { port } = await startReceiver(ctx, dashboard);

    // The bootstrap's switches and retention, and the server's health.
    assert.equal(await frame.isChecked('#syslog-protection'), true);
    assert.equal(await frame.isChecked('#syslog-only'), false);
    assert.equal(await frame.inputValue('#retention-days'), '90');
    await expectText(frame.locator('#health-status'), 'healthy', { exact: true });
    await expectText(frame.locator('#health-db'), 'connected', { exact: true });
    await expectText(frame.locator('#filters-table'), 'No filters: every message is stored.');

    // No device is in the inventory yet, so protection would drop every datagram: off.
    await frame.setChecked('#syslog-protection', false);
    await frame.locator('#switches-dirty').waitFor({ state: 'visible' });
    await frame.click('#switches-save');
    await frame.locator('#switches-dirty').waitFor({ state: 'hidden' });
    const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    assert.equal((await api.get('/api/system-settings')).syslog_protection_enabled, false);

    // Add a filter from the keyboard: the button, the dialog's first field, Enter.
    await frame.focus('#add-filter-button');
    await page.keyboard.press('Enter');
    await frame.locator('#filter-dialog[open]').waitFor();
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'filter-string');
    await page.keyboard.type(`  down-${RUN}  `);
    await page.keyboard.press('Tab');          // match: contains
    await page.keyboard.press('Tab');          // case: any
    await page.keyboard.press('Tab');
    await page.keyboard.type('flapping lab port');
    await page.keyboard.press('Enter');
    await frame.locator('#filter-dialog').waitFor({ state: 'hidden' });
    await expectText(frame.locator('#filters-table'), `down-${RUN}`);
    assert.equal(await hitCell(frame, `down-${RUN}`), '0');
    const stored = (await api.get('/api/syslog/filters')).filters;
    assert.equal(stored[0].filter_string, `down-${RUN}`, 'blanks at the ends are not stored');
    assert.equal(stored[0].description, 'flapping lab port');

    // The page's own test, in capitals: filters ignore case unless told otherwise.
    await frame.fill('#test-message', `%LINK-3-UPDOWN: Interface Gi0/7 DOWN-${RUN.toUpperCase()}`);
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#test-result'), `Would be dropped by the filter "down-${RUN}" (contains).`, { exact: true });
    await frame.fill('#test-message', 'all quiet');
    await frame.click('#test-button');
    await expectText(frame.locator('#test-result'), 'Would be kept: no enabled filter matches.', { exact: true });

    // Matching datagrams are dropped and counted; another one is stored.
    await sendDatagrams(port, [1, 2, 3].map((n) => `<187>Jan 15 10:30:0${n} sw1: %LINK-3-UPDOWN: Interface Gi0/${n} DOWN-${RUN}`)
      .concat([`<190>${monthsAgoStamp()} sw1: %SYS-6-LOGGINGHOST: kept ${RUN}`]));
    await ctx.waitFor(async () => {
      await frame.click('#refresh-button');
      return (await hitCell(frame, `down-${RUN}`)) === '3';
    }, { timeout: 30000, interval: 500, message: 'the hit count to reach 3' });
    await expectText(frame.locator('#stat-hits'), '3', { exact: true });
    await ctx.screenshot(page, 'system-settings-filter-hits');

    // Retention: the server's limit, then a saved value; clean-up and recount report back.
    await frame.fill('#retention-days', '3651');
    await frame.click('#retention-save');
    await expectText(frame.locator('#retention-error'), 'Maximum retention period is 3650 days (10 years)', { exact: true });
    await frame.fill('#retention-days', '45');
    await frame.click('#retention-save');
    await ctx.waitFor(async () => (await api.get('/api/syslog-retention')).retention_days === 45, { message: 'retention 45' });
    await frame.focus('#recount-button');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#upkeep-result'),
      'Statistics populated successfully: 1 messages, 0 in the last 24 hours, 1 devices.', { exact: true });
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'recount-button', 'the keyboard stays on the button');
    // The kept message is dated about 100 days back.
    await frame.click('#cleanup-button');
    await frame.locator('#confirm-dialog[open]').waitFor();
    await expectText(frame.locator('#confirm-question'), 'older than 45 days');
    await frame.click('#confirm-ok');
    await expectText(frame.locator('#upkeep-result'), 'Cleanup complete: deleted 1 message older than 45 days.', { exact: true });
    await ctx.screenshot(page, 'system-settings-cleanup');

    // Switching a filter off from the table, then deleting it after confirming, from the
    // keyboard: the redrawn table and the removed row do not lose the keyboard.
    await frame.focus(`#filters-table input[aria-label="Disable filter down-${RUN}"]`);
    await page.keyboard.press('Space');
    await ctx.waitFor(async () => (await api.get('/api/syslog/filters/stats')).enabled_filters === 0, { message: 'the filter off' });
    await frame.locator(`#filters-table input[aria-label="Enable filter down-${RUN}"]`).waitFor();
    await ctx.waitFor(() => frame.evaluate((label) => document.activeElement.getAttribute('aria-label') === label, `Enable filter down-${RUN}`),
      { timeout: 5000, message: 'the keyboard on the redrawn switch' });
    await page.keyboard.press('Tab');
    assert.equal(await frame.evaluate(() => document.activeElement.getAttribute('aria-label')), `Delete filter down-${RUN}`);
    await page.keyboard.press('Enter');
    await frame.locator('#confirm-dialog[open]').waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#filters-table'), 'No filters: every message is stored.');
    await ctx.waitFor(() => frame.evaluate(() => document.activeElement.id === 'add-filter-button'),
      { timeout: 5000, message: 'the keyboard on "Add filter" after the delete' });

    // Syslog-only mode greys the backup pages in the menu at once.
    await frame.setChecked('#syslog-only', true);
    await frame.click('#switches-save');
    await page.locator('.menu-link.unavailable[data-page="backup_profiles"]').waitFor();
    await ctx.screenshot(page, 'system-settings-syslog-only');
    await frame.setChecked('#syslog-only', false);
    await frame.click('#switches-save');
    await ctx.waitFor(async () => (await page.locator('.menu-link.unavailable').count()) === 0, { message: 'the menu back to normal' });
  },

  async 'a viewer reads the settings in an 800 px window and may only test messages'(ctx) {
    const api = await ctx.apiAs();
    const viewer = { username: `settingsviewer_${RUN}`, password: 'Viewer-settings-1' };
    assert.equal((await api.post('/api/users', { ...viewer, role: 'viewer', is_active: true, email: '' })).success, true);
    assert.equal((await api.post('/api/syslog/filters', {
      filter_string: `heartbeat-${RUN}`, description: 'noise', match_type: 'startswith', case_sensitive: true,
    })).success, true);

    const context = await ctx.newContext({ viewport: { width: 800, height: 900 } });
    await ctx.apiLogin(context, ctx.baseUrl, viewer);
    const page = await context.newPage();
    await page.goto(ctx.baseUrl + '/app_shell.html');
    await ctx.waitForShell(page);
    const frame = await ctx.openInShell(page, 'system_settings');

    await expectText(frame.locator('#role-note'), 'You have read-only access');
    await ctx.screenshot(page, 'system-settings-viewer-800-top');
    for (const selector of ['#switches-save', '#retention-save', '#cleanup-button', '#recount-button', '#add-filter-button',
      '#syslog-protection', '#syslog-only']) {
      assert.equal(await frame.locator(selector).isDisabled(), true, `${selector} is disabled for a viewer`);
    }
    const row = frame.locator('#filters-table tbody tr', { hasText: `heartbeat-${RUN}` });
    assert.equal(await row.locator('input[type="checkbox"]').isDisabled(), true);
    assert.equal(await row.locator('button', { hasText: 'Delete' }).isDisabled(), true);
    await expectText(row.locator('td[data-key="match_type"]'), /^starts with\s*exact case$/);

    // Testing reads only, so a viewer may; case matters for this filter.
    await frame.focus('#test-message');
    await page.keyboard.type(`HEARTBEAT-${RUN} from core`);
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#test-result'), 'Would be kept: no enabled filter matches.', { exact: true });
    await frame.fill('#test-message', `heartbeat-${RUN} from core`);
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#test-result'), `Would be dropped by the filter "heartbeat-${RUN}" (starts with).`, { exact: true });

    // Nothing runs off the side at 800 px.
    const overflow = await frame.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than its frame`);
    await ctx.screenshot(page, 'system-settings-viewer-800', { fullPage: true });
  },
};
