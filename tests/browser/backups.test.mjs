// A backup of two simulated switches started from the Backup Operations page: devices
// picked by their group, both followed to completion with bars and the live log.
import assert from 'node:assert/strict';

import { expectText } from './harness.mjs';
import { addSimDevice, startSimDevices } from './sim_devices.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

export const tests = {
  async 'back up two devices and follow them to the end'(ctx) {
    const sims = await startSimDevices(ctx, [{ hostname: 'BK-A' }, { hostname: 'BK-B' }]);
    const api = await ctx.apiAs();
    const a = await addSimDevice(api, sims[0], 'bk-a-' + RUN);
    const b = await addSimDevice(api, sims[1], 'bk-b-' + RUN);
    const group = await api.post('/api/device-groups', { name: 'Backups ' + RUN, description: '', device_ids: [a, b] });
    assert.ok(group.success, JSON.stringify(group));

    const page = await ctx.newPage();
    const frame = await ctx.openInShell(page, 'backup_operations');
    await frame.selectOption('#pick-group', String(group.id));
    await expectText(frame.locator('#selection-summary'), '2 device(s) chosen, running configuration');
    await frame.check('#opt-startup');
    await frame.click('#start-button');
    await frame.waitForSelector('body[data-backup-state="done"]', { timeout: 180000 });

    for (const name of ['bk-a-' + RUN, 'bk-b-' + RUN]) {
      const id = name.startsWith('bk-a') ? a : b;
      await expectText(frame.locator(`#progress-table tbody tr[data-key="${id}"] td[data-key="status"]`), 'completed', { exact: true });
    }
    await expectText(frame.locator('#overall-text'), '2 of 2 done · 2 completed · 0 failed');
    await expectText(frame.locator('#log-view'), 'Backup completed');
    await ctx.screenshot(page, 'backup-operations');

    const history = (await api.get('/api/network-devices')).data.filter((d) => d.id === a || d.id === b);
    assert.equal(history.length, 2);
  },

  async 'a failed device shows a full red bar'(ctx) {
    const [sim] = await startSimDevices(ctx, [{ hostname: 'BK-F' }]);
    const api = await ctx.apiAs();
    // The device's address with a port where nothing listens: refused at once.
    const dead = await addSimDevice(api, sim, 'bk-dead-' + RUN,
      { ip: `127.0.${200 + Math.floor(Math.random() * 50)}.2`, port: await ctx.freePort() });
    const group = await api.post('/api/device-groups', { name: 'Dead ' + RUN, description: '', device_ids: [dead] });
    assert.ok(group.success, JSON.stringify(group));

    const page = await ctx.newPage();
    const frame = await ctx.openInShell(page, 'backup_operations');
    await frame.selectOption('#pick-group', String(group.id));
    await frame.click('#start-button');
    await frame.waitForSelector('body[data-backup-state="done"]', { timeout: 180000 });
    const row = frame.locator(`#progress-table tbody tr[data-key="${dead}"]`);
    await expectText(row.locator('td[data-key="status"]'), 'failed', { exact: true });
    // Its reason, and nothing that a failed backup does not have: no comparison, no change summary.
    await expectText(row.locator('td[data-key="result"]'), 'Failed to backup');
    assert.equal(await row.locator('a.compare-link').count(), 0, 'a failed backup offers no comparison');
    assert.equal(await row.locator('pre.summary').count(), 0, 'a failed backup shows no change summary');
    const bar = row.locator('.progress-bar');
    assert.match(await bar.getAttribute('class'), /\berror\b/);
    // The bar's width is animated: wait for it to settle at the whole track.
    const widths = () => bar.evaluate((b) => [b.getBoundingClientRect().width, b.parentElement.clientWidth]);
    await ctx.waitFor(async () => {
      const [barWidth, trackWidth] = await widths();
      return barWidth > 0 && Math.abs(barWidth - trackWidth) < 2;
    }, { timeout: 5000, message: 'the failed bar to fill its track' });
    await ctx.screenshot(page, 'backup-operations-failed');
  },
};
