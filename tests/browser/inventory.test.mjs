// The device inventory as a network engineer uses it: add a device and test its login
// against a simulated switch, put it in a group and a backup profile, then delete it.
import assert from 'node:assert/strict';

import { expectText } from './harness.mjs';
import { startSimDevices } from './sim_devices.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

export const tests = {
  async 'add, test, group, schedule and delete a device'(ctx) {
    const [sim] = await startSimDevices(ctx, [{ hostname: 'INV-' + RUN }]);
    const name = 'inv-sw-' + RUN;
    const page = await ctx.newPage();

    // ---- add the device and test its login from the dialog
    let frame = await ctx.openInShell(page, 'network_devices');
    await frame.click('#add-device-button');
    await frame.locator('#device-dialog[open]').waitFor();
    await frame.fill('#device-name', name);
    await frame.fill('#device-ip', sim.host);
    await frame.fill('#device-port', String(sim.port));
    await frame.fill('#device-username', sim.settings.username);
    await frame.fill('#device-password', 'wrong-password');
    await frame.fill('#device-type', 'Cisco IOS');
    await frame.click('#device-test');
    await expectText(frame.locator('#test-result'), 'Connection failed', { timeout: 60000 });
    await frame.fill('#device-password', sim.settings.password);
    await frame.fill('#device-enable', sim.settings.enable_password);
    await frame.click('#device-test');
    await expectText(frame.locator('#test-result'), 'SSH connection successful', { timeout: 60000 });
    await ctx.screenshot(page, 'network-devices-test-connection');
    await frame.click('#device-save');
    await frame.locator('#device-dialog').waitFor({ state: 'hidden' });
    const row = frame.locator(`#devices-table tbody tr[data-key="${name}"]`);
    await row.waitFor();
    await expectText(row.locator('td[data-key="ip"]'), sim.host);

    // The stored password is never shown; the table's own test uses it.
    await row.locator('button[data-action="test"]').click();
    await expectText(row.locator('.test-note'), 'SSH connection successful', { timeout: 60000 });

    // ---- a group with the device
    frame = await ctx.openInShell(page, 'device_groups');
    await frame.click('#add-group-button');
    await frame.locator('#group-dialog[open]').waitFor();
    await frame.fill('#group-name', 'Core ' + RUN);
    await frame.fill('#group-description', 'core switches');
    await frame.locator(`#member-list label[data-name="${name}"] input`).check();
    await frame.click('#group-save');
    await frame.locator('#group-dialog').waitFor({ state: 'hidden' });
    const groupRow = frame.locator(`#groups-table tbody tr[data-key="Core ${RUN}"]`);
    await expectText(groupRow.locator('td[data-key="members"]'), name);
    await ctx.screenshot(page, 'device-groups');

    // ---- a weekly backup profile with the device
    frame = await ctx.openInShell(page, 'backup_profiles');
    await frame.click('#add-profile-button');
    await frame.locator('#profile-dialog[open]').waitFor();
    await frame.fill('#profile-name', 'Weekly ' + RUN);
    await frame.selectOption('#profile-type', 'weekly');
    await frame.selectOption('#profile-day', 'Friday');
    await frame.fill('#profile-time', '03:30');
    await frame.locator(`#device-list label[data-name="${name}"] input`).check();
    await frame.click('#profile-save');
    await frame.locator('#profile-dialog').waitFor({ state: 'hidden' });
    const profileRow = frame.locator(`#profiles-table tbody tr[data-key="Weekly ${RUN}"]`);
    await expectText(profileRow.locator('td[data-key="schedule"]'), 'Weekly, Friday at 03:30');
    await expectText(profileRow.locator('td[data-key="next_run"]'), /^\d{4}-\d\d-\d\d 03:30:00$/);
    await expectText(profileRow.locator('td[data-key="device_count"]'), '1', { exact: true });
    await ctx.screenshot(page, 'backup-profiles');

    // ---- the inventory shows both; then the device goes
    frame = await ctx.openInShell(page, 'network_devices');
    const again = frame.locator(`#devices-table tbody tr[data-key="${name}"]`);
    await expectText(again.locator('td[data-key="group"]'), 'Core ' + RUN);
    await expectText(again.locator('td[data-key="profiles"]'), 'Weekly ' + RUN);
    await ctx.screenshot(page, 'network-devices');
    await again.locator('button[data-action="delete"]').click();
    await frame.locator('#delete-dialog[open]').waitFor();
    // The shared dialog: this page's title, question and note, Cancel focused first.
    await expectText(frame.locator('#delete-dialog-title'), 'Delete device');
    await expectText(frame.locator('#delete-question'), `Delete the device "${name}"`);
    await expectText(frame.locator('#delete-dialog .modal-body'), 'Configuration files already saved stay');
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'delete-cancel');
    await ctx.screenshot(page, 'network-devices-delete');
    await frame.click('#delete-confirm');
    await again.waitFor({ state: 'detached' });
    const api = await ctx.apiAs();
    const left = await api.get('/api/network-devices');
    assert.ok(!left.data.some((d) => d.name === name), 'the device is gone from the inventory');
  },
};
