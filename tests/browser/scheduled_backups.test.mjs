// A backup profile set for the coming minute, run by the backup-scheduler program: the
// profiles page shows its last run and its next run moved on by a day.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { expectText } from './harness.mjs';
import { deviceSettings } from './sim_devices.mjs';

const RUN = Math.random().toString(36).slice(2, 7);

export const timeout = 300000;

const pad = (n) => String(n).padStart(2, '0');
const localText = (d) =>
  `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:00`;

export const tests = {
  async 'a profile due in the coming minute runs and shows its new run times'(ctx) {
    // One simulated switch on an address of its own (the inventory keeps one device per address).
    const host = `127.0.0.${100 + Math.floor(Math.random() * 150)}`;
    const dir = ctx.makeTempDir('velmora-sched-');
    const settingsFile = path.join(dir, 'device.json');
    fs.writeFileSync(settingsFile, JSON.stringify(deviceSettings({ hostname: 'SCHED-' + RUN })));
    const sim = ctx.startProcess([ctx.PYTHON, path.join(ctx.rootDir, 'tests', 'peers', 'ssh_device.py'),
      '--host', host, '--config', settingsFile], { name: 'ssh_device' });
    await ctx.waitFor(() => sim.lines.some((l) => /^\d+$/.test(l.trim())), { timeout: 60000, message: 'the simulated switch' });
    const port = Number(sim.lines.find((l) => /^\d+$/.test(l.trim())));
    const s = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));

    const api = await ctx.apiAs();
    const deviceName = 'sched-sw-' + RUN;
    const added = await api.post('/api/network-devices', {
      name: deviceName, ip: host, username: s.username, password: s.password, enable_password: s.enable_password,
      port, protocol: 'ssh', device_type: 'Cisco IOS', device_model: 'SIM', backup_options: '{"running":true}', syslog_enabled: 1,
    });
    assert.ok(added.success, JSON.stringify(added));

    // The scheduler program, passing every second against the shared dashboard.
    const scheduler = ctx.startProcess([path.join(ctx.binDir, 'backup-scheduler')], {
      name: 'backup-scheduler',
      cwd: ctx.makeTempDir('velmora-sched-cwd-'),
      env: { PROGRAMDATA: ctx.programData, VELMORA_DASHBOARD_URL: ctx.baseUrl, VELMORA_SCHEDULER_INTERVAL_SECONDS: '1' },
    });
    await ctx.waitFor(() => scheduler.lines.some((l) => l.includes('SERVICE RUNNING')), { timeout: 60000, message: 'the scheduler to run' });

    // ---- the user schedules a daily backup for the coming minute (or the one after, so
    // that saving the form never runs into the minute itself)
    const now = new Date();
    const due = new Date(now.getTime() + (now.getSeconds() > 40 ? 120000 : 60000));
    const dueText = localText(due);
    const tomorrow = new Date(due.getFullYear(), due.getMonth(), due.getDate() + 1, due.getHours(), due.getMinutes());
    const profileName = 'Soon ' + RUN;
    const page = await ctx.newPage();
    const frame = await ctx.openInShell(page, 'backup_profiles');
    await frame.click('#add-profile-button');
    await frame.locator('#profile-dialog[open]').waitFor();
    await frame.fill('#profile-name', profileName);
    await frame.selectOption('#profile-type', 'daily');
    await frame.fill('#profile-time', `${pad(due.getHours())}:${pad(due.getMinutes())}`);
    await frame.locator(`#device-list label[data-name="${deviceName}"] input`).check();
    await frame.click('#profile-save');
    await frame.locator('#profile-dialog').waitFor({ state: 'hidden' });
    const row = frame.locator(`#profiles-table tbody tr[data-key="${profileName}"]`);
    await expectText(row.locator('td[data-key="next_run"]'), dueText);
    await expectText(row.locator('td[data-key="last_run"]'), 'never');
    await ctx.screenshot(page, 'backup-profiles-scheduled');

    // ---- the minute comes, the scheduler fires it, the dashboard accepts it
    const ran = await ctx.waitFor(async () => {
      const list = await api.get('/api/backup-profiles');
      const p = (list.data || []).find((x) => x.name === profileName);
      return p && /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/.test(p.last_run) && p.last_run >= dueText ? p : null;
    }, { timeout: 150000, interval: 1000, message: 'the profile to run' });
    assert.equal(ran.next_run, localText(tomorrow));

    await frame.click('#refresh-button');
    await expectText(row.locator('td[data-key="last_run"]'), ran.last_run);
    await expectText(row.locator('td[data-key="next_run"]'), localText(tomorrow));
    await ctx.screenshot(page, 'backup-profiles-after-scheduled-run');

    // The backup it started runs to its end; then the shared dashboard is left as it was.
    const devices = await api.get('/api/network-devices');
    const device = devices.data.find((d) => d.name === deviceName);
    const started = new RegExp(`Starting Orv SSH backup with session: (\\S+_ids_${device.id})$`);
    const sessionLine = await ctx.waitFor(() => ctx.dashboard.process.lines.find((l) => started.test(l)),
      { timeout: 30000, message: 'the backup session' });
    const sessionId = sessionLine.match(started)[1];
    await ctx.waitFor(async () => {
      const status = await api.get(`/api/backup/status/${sessionId}`);
      return status.total && !status.is_running;
    }, { timeout: 120000, interval: 500, message: 'the scheduled backup to finish' });
    await api.delete(`/api/backup-profiles/${ran.id}`);
    await api.delete(`/api/network-devices/${device.id}`);
  },
};
