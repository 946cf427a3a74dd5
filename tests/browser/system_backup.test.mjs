// The system backup page used as an administrator uses it: an archive made and downloaded,
// devices exported from one dashboard and imported into a second; a viewer reads only.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { expectText } from './harness.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

// Clicks `target` in `frame` and saves what the browser downloads; returns its path.
async function download(ctx, page, frame, target) {
  const [file] = await Promise.all([page.waitForEvent('download'), frame.click(target)]);
  const saved = path.join(ctx.makeTempDir('velmora-download-'), file.suggestedFilename());
  await file.saveAs(saved);
  return saved;
}

export const tests = {
  async 'an archive is made and downloaded, and devices move to a second dashboard'(ctx) {
    const api = await ctx.apiAs();
    for (const [i, name] of [`bk-${RUN}-a`, `bk-${RUN}-b`].entries()) {
      const added = await api.post('/api/network-devices', {
        name, ip: `198.51.100.${10 + i}`, username: 'netops', password: `Secret-${RUN}`, enable_password: '',
        port: 22, protocol: 'ssh', device_type: 'Cisco IOS', device_model: '', backup_options: '{"running":true}',
        syslog_enabled: 1,
      });
      assert.equal(added.success, true, JSON.stringify(added));
    }

    const page = await ctx.newPage();
    await page.setViewportSize({ width: 800, height: 900 });
    const frame = await ctx.openInShell(page, 'system_backup');
    assert.equal(await frame.isDisabled('#create-button'), false);

    // From the keyboard: the button is disabled while the archive is made, and has the
    // keyboard again afterwards.
    await frame.focus('#create-button');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#archive-result'), 'System backup created successfully');
    await ctx.waitFor(() => frame.evaluate(() => document.activeElement.id === 'create-button'),
      { timeout: 5000, message: 'the keyboard back on "Create archive"' });
    const name = (await frame.locator('#archive-result').innerText()).split(': ').pop().trim();
    const row = frame.locator(`#archive-table tbody tr[data-name="${name}"]`);
    await row.waitFor();
    const archive = path.join(ctx.dataFolder, 'Backups', 'system', name);
    const saved = await download(ctx, page, frame, `#archive-table tbody tr[data-name="${name}"] a`);
    assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(archive), 'the download is the archive');
    await ctx.screenshot(page, 'system backup - archive made (800px)');

    // Export the devices; the row shows the count the route answered.
    const devicesRow = frame.locator('#table-transfers tr[data-kind="devices"]');
    const exported = await download(ctx, page, frame, '#table-transfers tr[data-kind="devices"] [data-action="export"]');
    const doc = JSON.parse(fs.readFileSync(exported, 'utf8'));
    await expectText(devicesRow.locator('.result'), `Exported ${doc.count} device(s)`, { exact: true });
    assert.ok(doc.devices.some((d) => d.name === `bk-${RUN}-a`));
    assert.ok(!fs.readFileSync(exported, 'utf8').includes(`Secret-${RUN}`), 'no password in the clear');

    // A file dialog closed without a file (Chromium then fires "cancel" on the input) leaves
    // every import button usable and nothing reported.
    for (const [button, input] of [['#table-transfers tr[data-kind="devices"] [data-action="import"]', '#import-file'],
      ['#syslog-import', '#syslog-file'], ['#config-import', '#config-file']]) {
      await Promise.all([page.waitForEvent('filechooser'), frame.click(button)]);
      await frame.dispatchEvent(input, 'cancel');
      await ctx.waitFor(async () => !(await frame.isDisabled(button)), { timeout: 5000, message: `${button} usable again` });
    }
    assert.equal(await devicesRow.locator('.result').innerText(), `Exported ${doc.count} device(s)`);

    // Import them into another dashboard from its own page.
    const second = await ctx.startDashboard({ name: 'second-dashboard' });
    const other = await ctx.newPage({ baseUrl: second.url });
    await other.setViewportSize({ width: 800, height: 900 });
    const otherFrame = await ctx.openInShell(other, 'system_backup');
    const [chooser] = await Promise.all([
      other.waitForEvent('filechooser'),
      otherFrame.click('#table-transfers tr[data-kind="devices"] [data-action="import"]'),
    ]);
    await chooser.setFiles(exported);
    await expectText(otherFrame.locator('#table-transfers tr[data-kind="devices"] .result'),
      `Added ${doc.count}, updated 0, skipped 0 (of ${doc.count})`, { exact: true });
    const secondApi = await ctx.apiAs(ctx.admin, { baseUrl: second.url });
    const list = await secondApi.get('/api/network-devices');
    const names = JSON.stringify(list);
    assert.ok(names.includes(`bk-${RUN}-a`) && names.includes(`bk-${RUN}-b`), names.slice(0, 300));
    await ctx.screenshot(other, 'system backup - devices imported on a second dashboard (800px)');

    // Delete the archive from the keyboard: the dialog opens on Cancel, Tab reaches Delete.
    await frame.focus(`#archive-table tbody tr[data-name="${name}"] button.btn-danger`);
    await page.keyboard.press('Enter');
    await frame.locator('#confirm-dialog[open]').waitFor();
    await ctx.screenshot(page, 'system backup - delete confirmation');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#archive-result'), 'Backup deleted successfully', { exact: true });
    await row.waitFor({ state: 'detached' });
    assert.equal(fs.existsSync(archive), false);
    // The deleted row took its button along; the keyboard goes on from the section's button.
    await ctx.waitFor(() => frame.evaluate(() => document.activeElement.id === 'create-button'),
      { timeout: 5000, message: 'the keyboard on "Create archive" after the delete' });
  },

  async 'a viewer can download and export devices but change nothing'(ctx) {
    const api = await ctx.apiAs();
    const viewer = { username: `viewer_${RUN}`, password: 'Viewer-Passw0rd' };
    const made = await api.post('/api/users', { ...viewer, role: 'viewer', is_active: true, email: '' });
    assert.equal(made.success, true, JSON.stringify(made));
    assert.equal((await api.post('/api/system-backup/create', {})).success, true);

    const page = await ctx.newPage({ user: viewer });
    await page.setViewportSize({ width: 800, height: 900 });
    const frame = await ctx.openInShell(page, 'system_backup');
    // The note names who may do what: archives are for administrators, not operators.
    await expectText(frame.locator('#role-note'), 'You can read and download here; importing and saving zips need an operator '
      + 'or administrator, and archives are made, restored and deleted by administrators.', { exact: true });
    for (const control of ['#create-button', '#config-import', '#config-zip', '#config-zip-name', '#wipe-first',
      '#table-transfers tr[data-kind="devices"] [data-action="import"]',
      '#table-transfers tr[data-kind="users"] [data-action="export"]']) {
      assert.equal(await frame.isDisabled(control), true, control);
    }
    assert.equal(await frame.isDisabled('#table-transfers tr[data-kind="devices"] [data-action="export"]'), false);
    assert.equal(await frame.isDisabled('#config-export'), false);
    const firstRow = frame.locator('#archive-table tbody tr').first();
    assert.equal(await firstRow.locator('button').first().isDisabled(), true, 'restore is for administrators');
    assert.equal(await firstRow.locator('a').count(), 1, 'download stays available');
    await ctx.screenshot(page, 'system backup - viewer (800px)');
  },
};
