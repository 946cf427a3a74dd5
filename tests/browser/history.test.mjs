// Backup history, configuration changes, the timeline and compliance over real backups of
// simulated switches plus fixture rows: paging through the history from the keyboard, a
// failed backup with its reason, a comparison and a restore opened from a row; then the same
// pages as a viewer in an 800 px window, where restoring is disabled. A dashboard of its own,
// so the restore and the fixture rows leave the shared one's figures alone.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { expectText } from './harness.mjs';
import { addSimDevice, startSimDevices } from './sim_devices.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

async function backUp(api, ctx, ids) {
  const started = await api.post('/api/backup/start-orv', { device_ids: ids });
  assert.ok(started.success, JSON.stringify(started));
  await ctx.waitFor(async () => {
    const s = await api.get('/api/backup/status/' + started.backup_id);
    return s.total > 0 && !s.is_running;
  }, { timeout: 120000, message: 'the backup' });
  await new Promise((r) => setTimeout(r, 1100));  // file names carry the second
}

// A device with 55 failed and successful backups, one a minute, straight into switches.db.
function addFixtureHistory(ctx, dataFolder, name) {
  const script = `
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
cur = con.execute("INSERT INTO switches (name, ip, username, password) VALUES (?, '192.0.2.77', 'u', 'p')", (sys.argv[2],))
for i in range(55):
    con.execute("INSERT INTO backups (switch_id, timestamp, status, changes_detected, failure_reason) "
                "VALUES (?, datetime('now', 'localtime', ?), ?, ?, ?)",
                (cur.lastrowid, "-%d minutes" % (i + 5), "FAILED" if i % 5 == 0 else "SUCCESS",
                 None if i % 5 == 0 else "Changes: +1 lines added\\n+ vlan %d" % i, "Timed out" if i % 5 == 0 else None))
con.commit()
`;
  execFileSync(ctx.PYTHON, ['-c', script, path.join(dataFolder, 'switches.db'), name]);
}

export const tests = {
  async 'history pages, shows a failure, opens a comparison and a restore; viewers read the reports at 800 px'(ctx) {
    const own = await ctx.startDashboard({ name: 'history-dashboard' });
    const baseUrl = own.url;
    const [sim] = await startSimDevices(ctx, [{ hostname: 'HI-' + RUN }]);
    const api = await ctx.apiAs(undefined, { baseUrl });
    const nameA = 'hist-a-' + RUN;
    const nameX = 'hist-x-' + RUN;
    const nameF = 'hist-f-' + RUN;
    const a = await addSimDevice(api, sim, nameA);
    const added = await api.post('/api/network-devices', {
      name: nameX, ip: '127.0.1.' + (10 + Math.floor(Math.random() * 200)), username: 'u', password: 'p', enable_password: '',
      port: await ctx.freePort(), protocol: 'ssh', device_type: 'Cisco IOS', device_model: 'X', backup_options: '{"running":true}', syslog_enabled: 0,
    });
    assert.ok(added.success, JSON.stringify(added));
    const x = (await api.get('/api/network-devices')).data.find((d) => d.name === nameX).id;
    await backUp(api, ctx, [a, x]);
    sim.update({ running_config: sim.settings.running_config.replace(' description office\n', ' description lab\n') });
    await backUp(api, ctx, [a]);
    addFixtureHistory(ctx, own.dataFolder, nameF);
    const [newest, older] = (await api.get('/api/backup-history?device=' + nameA)).backups;
    assert.ok(newest.hasChanges, JSON.stringify(newest));

    const page = await ctx.newPage({ baseUrl, open: null });
    await page.setViewportSize({ width: 800, height: 900 });
    await page.goto(baseUrl + '/app_shell.html');
    await ctx.waitForShell(page);
    let frame = await ctx.openInShell(page, 'backup_history');

    // Paging through the fixture device's 55 backups, 25 a page, from the keyboard.
    await frame.fill('#device-filter', nameF);
    await frame.selectOption('#page-size', '25');
    await expectText(frame.locator('#page-info'), 'Page 1 of 3 · 55 backups');
    assert.equal(await frame.locator('#history-table tbody tr').count(), 25);
    assert.equal(await frame.locator('#stat-failed').innerText(), '11');
    await frame.focus('#next-page');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#page-info'), 'Page 2 of 3');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#page-info'), 'Page 3 of 3');
    assert.equal(await frame.locator('#history-table tbody tr').count(), 5);
    assert.equal(await frame.locator('#next-page').isDisabled(), true);
    assert.match(frame.url(), /page=3/);
    await frame.click('#prev-page');
    await expectText(frame.locator('#page-info'), 'Page 2 of 3');
    await expectText(frame.locator('#history-table tr.failed .reason').first(), 'Timed out');

    // A real failure stands out with its reason.
    await frame.fill('#device-filter', nameX);
    await frame.press('#device-filter', 'Enter');
    await expectText(frame.locator('#history-table tr.failed .reason'), 'Failed to backup running-config');
    await expectText(frame.locator('#page-info'), 'Page 1 of 1 · 1 backup', { exact: true });
    await ctx.screenshot(page, 'history-failed-800', { fullPage: true });

    // The newest backup of the simulated switch: compare with the previous one.
    await frame.fill('#device-filter', nameA);
    await frame.press('#device-filter', 'Enter');
    await expectText(frame.locator('#page-info'), 'Page 1 of 1 · 2 backups');
    await ctx.screenshot(page, 'history-800', { fullPage: true });
    await frame.click(`#history-table tr[data-id="${newest.id}"] a.compare-link`);
    await frame.waitForURL(/backup_compare\.html/);
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await expectText(frame.locator('.section.section-modified .line.added').first(), 'description lab');
    await ctx.screenshot(page, 'history-compare-800', { fullPage: true });

    // Restore the older backup from its row: the restore panel opens with it chosen.
    await frame.goto(baseUrl + '/backup_history.html?device=' + encodeURIComponent(nameA));
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    assert.equal(await frame.locator('#role-note').isHidden(), true);
    await frame.click(`#history-table tr[data-id="${older.id}"] .restore-button`);
    await frame.waitForURL(/backup_operations\.html\?device=/);
    await frame.waitForFunction((id) => document.querySelector('#restore-backup').value === String(id), older.id, { timeout: 60000 });
    assert.equal(await frame.locator('#restore-device').inputValue(), String(a));
    await frame.click('#restore-button');
    await frame.locator('#restore-dialog[open]').waitFor();
    await frame.click('#restore-confirm');
    await frame.waitForSelector('body[data-restore-state="completed"]', { timeout: 120000 });
    await expectText(frame.locator('#restore-message'), 'Configuration restored successfully to ' + nameA);
    await ctx.screenshot(page, 'history-restore-800', { fullPage: true });
    assert.ok(sim.settings.running_config.includes(' description office\n'), 'the older configuration is back');

    // A viewer at 800 px: everything readable, restoring disabled.
    const viewer = { username: 'hview_' + RUN, password: 'Viewer-' + RUN + '-pw' };
    const made = await api.post('/api/users', { ...viewer, role: 'viewer', is_active: true, email: '' });
    assert.ok(made.success, JSON.stringify(made));
    const context = await ctx.newContext({ baseUrl, viewport: { width: 800, height: 900 } });
    await ctx.apiLogin(context, baseUrl, viewer);
    const vpage = await context.newPage();
    await vpage.goto(baseUrl + '/app_shell.html');
    await ctx.waitForShell(vpage);

    frame = await ctx.openInShell(vpage, 'backup_history');
    await frame.fill('#device-filter', nameA);
    await frame.press('#device-filter', 'Enter');
    await expectText(frame.locator('#page-info'), '2 backups');
    const restoreButtons = frame.locator('#history-table .restore-button');
    assert.ok(await restoreButtons.count() >= 1);
    assert.equal(await restoreButtons.first().isDisabled(), true);
    await expectText(frame.locator('#role-note'), 'starting a restore needs an operator');
    await ctx.screenshot(vpage, 'history-viewer-800', { fullPage: true });

    frame = await ctx.openInShell(vpage, 'configuration_changes');
    await frame.fill('#device-filter', nameF);
    await frame.press('#device-filter', 'Enter');
    await expectText(frame.locator('#stat-total'), '44', { exact: true });
    await expectText(frame.locator('#changes-table tbody tr').first(), 'VLAN');
    await frame.fill('#device-filter', '');
    await frame.press('#device-filter', 'Enter');
    await expectText(frame.locator('#changes-table tbody'), nameA);
    await ctx.screenshot(vpage, 'configuration-changes-800', { fullPage: true });
    // One change is counted in the singular.
    await frame.fill('#device-filter', nameA);
    await frame.press('#device-filter', 'Enter');
    await expectText(frame.locator('#page-info'), 'Page 1 of 1 · 1 change', { exact: true });
    await expectText(frame.locator('h2', { has: frame.locator('#stat-total') }), '1 change in the span for ' + nameA, { exact: true });

    frame = await ctx.openInShell(vpage, 'configuration_timeline');
    await frame.fill('#device-filter', RUN);
    await expectText(frame.locator('#timeline'), nameA);
    await expectText(frame.locator('#timeline'), nameF);
    assert.equal(await frame.locator('#timeline .device-block').count(), 2);  // the failing device changed nothing
    assert.match(await frame.locator('#day-chart').getAttribute('aria-label'), /Changes per day|changes per day/i);
    // Open one change's full text from the keyboard.
    await frame.focus('#timeline details summary');
    await vpage.keyboard.press('Enter');
    await frame.waitForSelector('#timeline details[open]');
    await ctx.screenshot(vpage, 'configuration-timeline-800', { fullPage: true });
    // A span in which one device changed counts it in the singular.
    await vpage.route('**/api/configuration-timeline*', async (route) => {
      const reply = await (await route.fetch()).json();
      reply.timeline = reply.timeline.filter((d) => d.deviceName === nameA);
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(reply) });
    });
    await frame.click('#refresh-button');
    await expectText(frame.locator('#device-count'), '1 device', { exact: true });
    await vpage.unroute('**/api/configuration-timeline*');

    frame = await ctx.openInShell(vpage, 'backup_compliance');
    const rowOf = (name) => frame.locator('#devices-table tbody tr', { hasText: name });
    await expectText(rowOf(nameA), 'Compliant');
    await expectText(rowOf(nameX), 'No successful backups');
    await expectText(rowOf(nameF), 'Compliant');  // 44 of 55, 80%
    await ctx.screenshot(vpage, 'backup-compliance-800', { fullPage: true });
    assert.equal(await frame.locator('#load-error').isHidden(), true);
  },
};
