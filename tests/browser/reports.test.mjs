// The report pages over real backups and a restore of simulated switches, looked at by a
// viewer in an 800 px window: the dashboard a user lands on, the reports, the restore
// insights, and the comparison of a backup with the previous one.
import assert from 'node:assert/strict';

import { apiLogin, expectText } from './harness.mjs';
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

export const tests = {
  async 'a viewer reads the dashboard, reports, restore insights and a comparison at 800 px'(ctx) {
    const sims = await startSimDevices(ctx, [{ hostname: 'RP-A' }, { hostname: 'RP-B' }]);
    const api = await ctx.apiAs();
    const nameA = 'rp-a-' + RUN;
    const a = await addSimDevice(api, sims[0], nameA);
    const b = await addSimDevice(api, sims[1], 'rp-b-' + RUN);
    await backUp(api, ctx, [a, b]);
    sims[0].update({ running_config: sims[0].settings.running_config.replace(' description office\n', ' description lab\n') });
    await backUp(api, ctx, [a]);
    const history = await api.get('/api/backup-history?device=' + nameA);
    const [newest, older] = history.backups;
    assert.ok(newest.hasChanges, JSON.stringify(newest));
    const restore = await api.post('/api/restore/execute', { device_id: a, backup_id: older.id, restore_target: 'running' });
    assert.ok(restore.success, JSON.stringify(restore));
    await ctx.waitFor(async () => {
      const p = await api.get('/api/restore/progress/' + restore.session_id);
      return p.status === 'completed' || p.status === 'failed';
    }, { timeout: 120000, message: 'the restore' });

    const viewer = { username: 'rpview_' + RUN, password: 'Viewer-' + RUN + '-pw' };
    const made = await api.post('/api/users', { ...viewer, role: 'viewer', is_active: true, email: '' });
    assert.ok(made.success, JSON.stringify(made));
    const context = await ctx.newContext({ viewport: { width: 800, height: 900 } });
    await apiLogin(context, ctx.baseUrl, viewer);
    const page = await context.newPage();
    await page.goto(ctx.baseUrl + '/app_shell.html');
    await ctx.waitForShell(page);

    // The page a user lands on is the dashboard, with the figures of the backups above.
    assert.equal(await page.evaluate(() => document.body.dataset.page), 'dashboard');
    let frame = page.frame({ name: 'content' });
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    const devices = Number(await frame.locator('#stat-devices').innerText());
    assert.ok(devices >= 2, 'devices: ' + devices);
    assert.ok(Number(await frame.locator('#stat-success').innerText()) >= 3);
    await expectText(frame.locator('#fact-last-change'), nameA);
    await expectText(frame.locator('#changes-table'), nameA);
    assert.ok(await frame.locator('#timeline-chart').getAttribute('aria-label'));
    await ctx.screenshot(page, 'dashboard-800', { fullPage: true });
    await frame.locator('#recent-table').scrollIntoViewIfNeeded();
    await ctx.screenshot(page, 'dashboard-800-lists');

    frame = await ctx.openInShell(page, 'reports');
    await expectText(frame.locator('#devices-table'), nameA);
    assert.ok(Number(await frame.locator('#stat-total').innerText()) >= 3);
    // Sorting from the keyboard: focus the header, press Enter.
    await frame.focus('#devices-table th[data-key="total"]');
    await page.keyboard.press('Enter');
    await frame.waitForSelector('#devices-table th[data-key="total"][aria-sort="ascending"]');
    await frame.selectOption('#span', '0.5');
    await frame.waitForFunction(() => document.querySelector('#coverage-note') && !document.querySelector('#coverage-note').hidden);
    assert.match(await frame.locator('#history-chart').getAttribute('aria-label'), /Last 12h/);
    await frame.selectOption('#span', '7');
    await frame.waitForFunction(() => document.querySelector('#coverage-note').hidden);
    await ctx.screenshot(page, 'reports-800', { fullPage: true });

    frame = await ctx.openInShell(page, 'restore_insights');
    await expectText(frame.locator('#stat-total'), '1', { exact: true });
    await expectText(frame.locator('#recent-table tbody'), nameA);
    await expectText(frame.locator('#recent-table tbody'), 'running');
    await ctx.screenshot(page, 'restore-insights-800', { fullPage: true });
    await frame.locator('#recent-table').scrollIntoViewIfNeeded();
    await ctx.screenshot(page, 'restore-insights-800-lists');

    // The comparison view of the newest backup against the one before it.
    await frame.goto(ctx.baseUrl + '/backup_compare.html?backup=' + newest.id + '&device=' + encodeURIComponent(nameA));
    await frame.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await expectText(frame.locator('.section.section-modified .line.removed').first(), 'description office');
    await expectText(frame.locator('.section.section-modified .line.added').first(), 'description lab');
    await expectText(frame.locator('#new-time'), 'backup ' + newest.id);
    assert.ok(Number(await frame.locator('#stat-changed').innerText()) >= 1);
    assert.equal(await frame.locator('.section.section-unchanged').count(), 0);
    await frame.focus('#show-unchanged');
    await page.keyboard.press('Space');
    await frame.waitForSelector('.section.section-unchanged');
    await ctx.screenshot(page, 'backup-compare-800', { fullPage: true });
    assert.equal(await frame.locator('#load-error').isHidden(), true);
  },
};

// The dashboard of a new installation, the first page a user sees: each chart without data
// says so in a line of its own instead of showing bare axes or a blank box.
tests['a new installation\'s dashboard says which charts have nothing to show yet'] = async (ctx) => {
  const fresh = await ctx.startDashboard({ name: 'empty-dashboard' });
  const page = await ctx.newPage({ baseUrl: fresh.url });
  const frame = await ctx.openInShell(page, 'dashboard');
  await expectText(frame.locator('#stat-devices'), '0', { exact: true });
  for (const [chart, note] of [['per-device', 'No successful backups in this span.'], ['failures', 'No failed backups in this span.'],
    ['types', 'No device backed up in this span.']]) {
    await expectText(frame.locator(`#${chart}-empty`), note, { exact: true });
    assert.equal(await frame.locator(`#${chart}-chart`).isVisible(), false, `the empty ${chart} chart is hidden`);
  }
  await ctx.screenshot(page, 'dashboard-new-installation');
};
