// Restoring one section of a stored configuration from the Backup Operations page, after
// comparing the stored configuration with what the simulated switch runs now.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { expectText } from './harness.mjs';
import { addSimDevice, startSimDevices } from './sim_devices.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

// The stored backups of a device as the backup history lists them, read from switches.db.
// Used only while the history route is not served by this build (it answers 404).
function historyFromDatabase(ctx, deviceName) {
  const script = `
import json, sqlite3, sys
con = sqlite3.connect(sys.argv[1])
rows = con.execute("SELECT b.id, s.name, s.ip, s.id, b.timestamp, b.status, b.running_config_file, "
                   "b.startup_config_file, b.changes_detected FROM backups b JOIN switches s ON s.id = b.switch_id "
                   "WHERE s.name = ? ORDER BY b.timestamp DESC", (sys.argv[2],)).fetchall()
print(json.dumps({"success": True, "backups": [
    {"id": r[0], "deviceName": r[1], "deviceIp": r[2], "deviceId": r[3], "timestamp": r[4], "status": r[5],
     "backupType": "Running", "hasChanges": False, "changesMessage": r[8] or "", "runningConfigFile": r[6] or "",
     "startupConfigFile": r[7] or ""} for r in rows], "total": len(rows)}))
`;
  return execFileSync(ctx.PYTHON, ['-c', script, path.join(ctx.dataFolder, 'switches.db'), deviceName]).toString();
}

async function backUp(api, ctx, id) {
  const started = await api.post('/api/backup/start-orv', { device_ids: [id] });
  assert.ok(started.success, JSON.stringify(started));
  await ctx.waitFor(async () => {
    const s = await api.get('/api/backup/status/' + started.backup_id);
    return s.total > 0 && !s.is_running && s.completed === 1;
  }, { timeout: 120000, message: 'the backup' });
}

export const tests = {
  async 'compare, then restore one section'(ctx) {
    const name = 'rs-' + RUN;
    const [sim] = await startSimDevices(ctx, [{ hostname: 'RS-' + RUN }]);
    const api = await ctx.apiAs();
    const id = await addSimDevice(api, sim, name);
    await backUp(api, ctx, id);
    const stored = sim.settings.running_config;
    sim.update({
      running_config: stored.replace(' description office\n', ' description moved\n').replace('logging host 192.0.2.10', 'logging host 192.0.2.99'),
    });

    const page = await ctx.newPage({ open: null });
    await page.context().route('**/api/backup-history*', async (route) => {
      const real = await route.fetch();
      if (real.status() !== 404) return route.fulfill({ response: real });
      return route.fulfill({ status: 200, contentType: 'application/json', body: historyFromDatabase(ctx, name) });
    });
    await page.goto(ctx.baseUrl + '/app_shell.html');
    await ctx.waitForShell(page);
    const frame = await ctx.openInShell(page, 'backup_operations');

    await frame.selectOption('#restore-device', String(id));
    await frame.waitForSelector('#restore-backup:not([disabled])');
    await frame.click('#compare-button');
    // The changed description and logging lines; the byte count of the header changed too,
    // but header lines are not configuration and are shown greyed, not as differences.
    await expectText(frame.locator('#compare-summary'), '4 differing lines', { timeout: 90000 });
    await expectText(frame.locator('#compare-backup .only.add').nth(0), 'description office');
    await expectText(frame.locator('#compare-backup .only.add').nth(1), 'logging host 192.0.2.10');
    assert.equal(await frame.locator('#compare-backup .only.add').count(), 2);
    await expectText(frame.locator('#compare-backup .volatile').first(), /Current configuration : \d+ bytes|Building configuration/);
    assert.deepEqual(await frame.evaluate(() => RestoreSections.parse(
      'Building configuration...\n\nCurrent configuration : 323 bytes\n!\n! Last configuration change at 10:01:02 UTC\n!\nhostname R1\n!\ninterface Gi1\n shutdown')),
    [{ name: 'Global Configuration', lines: ['hostname R1'] }, { name: 'interface Gi1', lines: ['interface Gi1', ' shutdown'] }],
    'the header lines are no part of "Global Configuration"');
    await ctx.screenshot(page, 'restore-compare', { fullPage: true });

    // Typed commands are asked about as the user's own lines, not as lines of the backup.
    await frame.check('input[name="restore-mode"][value="custom"]');
    await frame.fill('#custom-commands', 'interface GigabitEthernet0/1\n description typed');
    await frame.click('#restore-button');
    await frame.locator('#restore-dialog[open]').waitFor();
    await expectText(frame.locator('#restore-question'), `Send 2 typed line(s) to the running configuration of ${name} (${sim.host})?`, { exact: true });
    await frame.click('#restore-cancel');
    await frame.locator('#restore-dialog').waitFor({ state: 'hidden' });

    await frame.check('input[name="restore-mode"][value="sections"]');
    const section = frame.locator('#section-list label[data-name="interface GigabitEthernet0/2"] input');
    await section.check();
    await frame.click('#restore-button');
    await frame.locator('#restore-dialog[open]').waitFor();
    await expectText(frame.locator('#restore-question'), '1 section(s) (interface GigabitEthernet0/2)');
    await frame.click('#restore-confirm');
    await frame.waitForSelector('body[data-restore-state="completed"]', { timeout: 120000 });
    await expectText(frame.locator('#restore-message'), 'Configuration restored successfully to ' + name);
    // The comparison still on screen is marked out of date.
    await expectText(frame.locator('#compare-stale'), 'Out of date: a restore finished at');
    assert.equal(await frame.evaluate(() => document.body.dataset.compareState), 'stale');
    await ctx.screenshot(page, 'restore-section', { fullPage: true });

    const now = sim.settings.running_config;
    assert.ok(now.includes(' description office\n'), 'the chosen section is back');
    assert.ok(now.includes('logging host 192.0.2.99'), 'the rest stays as it was');
  },
};

// A restore opened from a backup's row lands on the restore panel, also when the tab still
// shows its last backup run above it (whose results arrive after the panel was scrolled to).
tests['a restore opened from the history is in view beside the last backup run'] = async (ctx) => {
  const name = 'rv-' + RUN;
  const [sim] = await startSimDevices(ctx, [{ hostname: 'RV-' + RUN }]);
  const api = await ctx.apiAs();
  const id = await addSimDevice(api, sim, name);

  const page = await ctx.newPage();
  let frame = await ctx.openInShell(page, 'backup_operations');
  await frame.fill('#device-filter', name);
  await frame.check(`#devices-table tbody tr[data-key="${name}"] td[data-key="pick"] input`);
  await frame.click('#start-button');
  await frame.waitForSelector('body[data-backup-state="done"]', { timeout: 180000 });

  frame = await ctx.openInShell(page, 'backup_history');
  await frame.fill('#device-filter', name);
  await frame.press('#device-filter', 'Enter');
  await frame.locator('#history-table tbody tr .restore-button').first().click();
  await frame.waitForURL(/backup_operations\.html\?device=/);
  await frame.waitForFunction((device) => document.querySelector('#restore-device').value === String(device)
    && document.querySelector('#restore-backup').value !== '', id, { timeout: 60000 });
  // The remembered run is shown again, with its results, above the restore panel.
  await frame.waitForSelector('body[data-backup-state="done"]', { timeout: 60000 });
  await expectText(frame.locator(`#progress-table tbody tr[data-key="${id}"]`), 'Initial backup');
  const where = () => frame.evaluate(() => {
    const box = document.getElementById('restore-panel').getBoundingClientRect();
    const buttons = document.querySelector('.restore-actions').getBoundingClientRect();
    return { top: Math.round(box.top), actions: Math.round(buttons.bottom), height: window.innerHeight };
  });
  let seen = null;
  try {
    await ctx.waitFor(async () => { seen = await where(); return seen.top >= 0 && seen.actions <= seen.height; },
      { timeout: 5000, message: 'the restore panel in view' });
  } catch (err) {
    throw new Error(`the restore panel is out of view: ${JSON.stringify(seen)}`);
  }
  await ctx.screenshot(page, 'restore-from-history-in-view');
};
