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

    // The SNMP figures above the table say what its status column says: a device that is
    // monitored but was never polled is unknown in its row, so it is not counted offline.
    const statuses = await frame.locator('#devices-table tbody td[data-key="status"]').allInnerTexts();
    const counted = (status) => String(statuses.filter((s) => s.trim() === status).length);
    assert.deepEqual(
      [await frame.locator('#stat-total').innerText(), await frame.locator('#stat-online').innerText(),
        await frame.locator('#stat-offline').innerText(), await frame.locator('#stat-unknown').innerText()],
      [String(statuses.length), counted('online'), counted('offline'), counted('unknown')],
      'device figures against the status column: ' + statuses.join(', '));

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

// A device in several backup profiles: the dialog shows them all, and saving keeps every
// membership the user did not touch.
tests['editing a device keeps the backup profiles the user did not touch'] = async (ctx) => {
  const api = await ctx.apiAs();
  const profile = async (label) => {
    const reply = await api.post('/api/backup-profiles', { name: `${label} ${RUN}`, schedule_type: 'daily', schedule_time: '03:00', enabled: 1 });
    assert.equal(reply.success, true, JSON.stringify(reply));
    return reply.id;
  };
  const [nightly, weekly, audit] = [await profile('Multi nightly'), await profile('Multi weekly'), await profile('Multi audit')];
  const name = 'multi-sw-' + RUN;
  const added = await api.post('/api/network-devices', {
    name, ip: '192.0.2.91', username: 'u', password: 'p', enable_password: '', port: 22, protocol: 'ssh',
    device_type: 'Cisco IOS', device_model: '', backup_options: '{"running":true}', syslog_enabled: 1, profile_id: String(nightly),
  });
  assert.equal(added.success, true, JSON.stringify(added));
  const device = (await api.get('/api/network-devices')).data.find((d) => d.name === name);
  assert.equal((await api.put(`/api/network-devices/${device.id}/profiles`, { profile_ids: [nightly, weekly] })).success, true);
  const memberships = async () => ((await api.get('/api/network-devices')).data.find((d) => d.id === device.id).profile_ids || '')
    .split(',').filter(Boolean).map(Number).sort((a, b) => a - b);

  const page = await ctx.newPage();
  const frame = await ctx.openInShell(page, 'network_devices');
  const row = frame.locator(`#devices-table tbody tr[data-key="${name}"]`);
  const box = (id) => frame.locator(`#device-profiles input[value="${id}"]`);
  await row.locator('button[data-action="edit"]').click();
  await frame.locator('#device-dialog[open]').waitFor();
  assert.deepEqual([await box(nightly).isChecked(), await box(weekly).isChecked(), await box(audit).isChecked()], [true, true, false],
    'the dialog shows every profile the device is in');
  await ctx.screenshot(page, 'network-devices-several-profiles');

  // A change elsewhere in the form keeps both profiles.
  await frame.fill('#device-model', 'C9300');
  await frame.click('#device-save');
  await frame.locator('#device-dialog').waitFor({ state: 'hidden' });
  assert.deepEqual(await memberships(), [nightly, weekly].sort((a, b) => a - b));

  // Leaving one and joining another changes just those two.
  await row.locator('button[data-action="edit"]').click();
  await frame.locator('#device-dialog[open]').waitFor();
  await box(nightly).uncheck();
  await box(audit).check();
  await frame.click('#device-save');
  await frame.locator('#device-dialog').waitFor({ state: 'hidden' });
  assert.deepEqual(await memberships(), [weekly, audit].sort((a, b) => a - b));
  await expectText(row.locator('td[data-key="profiles"]'), `Multi weekly ${RUN}`);
  await expectText(row.locator('td[data-key="profiles"]'), `Multi audit ${RUN}`);
};

// A viewer at 800 px reads the inventory, the groups and the profiles: every change is
// disabled and says why, rather than failing silently or being refused after a click.
tests['a viewer finds every change disabled, with the reason'] = async (ctx) => {
  const api = await ctx.apiAs();
  const viewer = { username: 'inv_view_' + RUN, password: 'Viewer-' + RUN + '-pw' };
  const made = await api.post('/api/users', { ...viewer, role: 'viewer', is_active: true, email: '' });
  assert.equal(made.success, true, JSON.stringify(made));
  const name = 'view-sw-' + RUN;
  const added = await api.post('/api/network-devices', {
    name, ip: '192.0.2.93', username: 'u', password: 'p', enable_password: '', port: 22, protocol: 'ssh',
    device_type: 'Cisco IOS', device_model: '', backup_options: '{"running":true}', syslog_enabled: 1,
  });
  assert.equal(added.success, true, JSON.stringify(added));
  const device = (await api.get('/api/network-devices')).data.find((d) => d.name === name);
  const group = await api.post('/api/device-groups', { name: 'View ' + RUN, description: '', device_ids: [device.id] });
  assert.equal(group.success, true, JSON.stringify(group));
  const profile = await api.post('/api/backup-profiles', { name: 'View ' + RUN, schedule_type: 'daily', schedule_time: '04:00', enabled: 1 });
  assert.equal(profile.success, true, JSON.stringify(profile));

  const page = await ctx.newPage({ user: viewer });
  await page.setViewportSize({ width: 800, height: 900 });
  for (const [pageName, key, table] of [['network_devices', name, 'devices-table'], ['device_groups', 'View ' + RUN, 'groups-table'],
    ['backup_profiles', 'View ' + RUN, 'profiles-table']]) {
    const frame = await ctx.openInShell(page, pageName);
    await frame.locator(`#${table} tbody tr[data-key="${key}"]`).waitFor();
    const disabled = await frame.locator('.page button:disabled').evaluateAll((buttons) => buttons.map((b) => [b.textContent.trim(), b.title]));
    assert.ok(disabled.length >= 2, `${pageName}: the viewer's add and row buttons are disabled (${JSON.stringify(disabled)})`);
    for (const [text, title] of disabled) assert.match(title, /may only read/, `${pageName}: "${text}" is disabled without a reason`);
    await ctx.screenshot(page, `viewer-${pageName}-800`);
  }

  // Viewing a device shows its settings read-only; only the connection test is offered.
  const frame = await ctx.openInShell(page, 'network_devices');
  await frame.locator(`#devices-table tbody tr[data-key="${name}"] button[data-action="edit"]`).click();
  await frame.locator('#device-dialog[open]').waitFor();
  const editable = await frame.locator('#device-form .modal-body').locator('input:enabled, select:enabled, textarea:enabled')
    .evaluateAll((fields) => fields.map((x) => x.id || x.type));
  assert.deepEqual(editable, [], 'fields a viewer could change but never save');
  assert.equal(await frame.locator('#device-save').isDisabled(), true);
  assert.match(await frame.locator('#device-save').getAttribute('title'), /may only read/);
  assert.equal(await frame.locator('#device-test').isEnabled(), true);
  await ctx.screenshot(page, 'viewer-network-device-view-800');
  await page.keyboard.press('Escape');
  await frame.locator('#device-dialog').waitFor({ state: 'hidden' });
};
