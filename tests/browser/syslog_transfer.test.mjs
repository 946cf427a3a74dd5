// Syslog messages on the system backup page: a range of days exported from one dashboard and
// imported into a second from its own page; a viewer may export but not import or write zips.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { expectText } from './harness.mjs';

const RUN = Math.random().toString(36).slice(2, 7);
const FIELDS = ['timestamp', 'device_ip', 'device_name', 'hostname', 'severity_level', 'severity_name', 'facility',
  'subsystem', 'message_code', 'category', 'raw_message', 'parsed_message', 'interface_info'];

// Days far from any other test's messages; the second and fourth lie outside the range.
const ROWS = [
  ['2019-07-01 00:00:01', 3, 'first day, "quoted"'],
  ['2019-06-30 23:59:59', 5, 'the day before'],
  ['2019-07-02 23:59:59', 4, 'last day\nsecond line'],
  ['2019-07-03 00:00:00', 6, 'the day after'],
  ['2019-07-02 12:00:00', 2, 'last day noon'],
];

function insertMessages(dataFolder, month = '07') {
  const rows = ROWS.map(([ts, sev, raw]) => [ts.replace('2019-07-', `2019-${month}-`).replace('2019-06-', `2019-${String(Number(month) - 1).padStart(2, '0')}-`), sev, raw]);
  const script = [
    'import json, sqlite3, sys',
    'db = sqlite3.connect(sys.argv[1], timeout=30)',
    'for ts, sev, raw in json.loads(sys.argv[2]):',
    "    db.execute(\"INSERT INTO syslog_messages (timestamp, device_ip, device_name, hostname, severity_level, "
      + "severity_name, facility, subsystem, message_code, category, raw_message, parsed_message, interface_info) "
      + "VALUES (?, ?, 'edge', 'edge', ?, 'notice', 23, 'LINK', 'UPDOWN', 'interface', ?, ?, '{}')\", "
      + '(ts, sys.argv[3], sev, raw, raw))',
    'db.commit()',
  ].join('\n');
  execFileSync('/usr/bin/python3', ['-c', script, path.join(dataFolder, 'switches.db'), JSON.stringify(rows),
    `192.0.2.${10 + Math.floor(Math.random() * 200)}`]);
}

async function chooseDays(frame, start, end) {
  await frame.selectOption('#syslog-range', 'custom');
  await frame.fill('#syslog-start', start);
  await frame.fill('#syslog-end', end);
}

export const tests = {
  async 'a range of days is exported and imported into a second dashboard'(ctx) {
    insertMessages(ctx.dataFolder);
    const page = await ctx.newPage();
    await page.setViewportSize({ width: 800, height: 900 });
    const frame = await ctx.openInShell(page, 'system_backup');
    await chooseDays(frame, '2019-07-01', '2019-07-02');
    const [file] = await Promise.all([page.waitForEvent('download'), frame.click('#syslog-export')]);
    const exported = path.join(ctx.makeTempDir('velmora-download-'), file.suggestedFilename());
    await file.saveAs(exported);
    await expectText(frame.locator('#syslog-result'), 'Exported 3 message(s)', { exact: true });
    assert.match(file.suggestedFilename(), /^velmora_syslog_2019-07-01_to_2019-07-02_.*\.json$/);
    const doc = JSON.parse(fs.readFileSync(exported, 'utf8'));
    assert.equal(doc.count, 3);
    assert.deepEqual(doc.messages.map((m) => m.raw_message),
      ['last day\nsecond line', 'last day noon', 'first day, "quoted"'], 'the range, newest first');
    assert.deepEqual(Object.keys(doc.messages[0]), FIELDS);
    await ctx.screenshot(page, 'system backup - syslog messages exported (800px)');

    const second = await ctx.startDashboard({ name: 'syslog-import-dashboard' });
    const other = await ctx.newPage({ baseUrl: second.url });
    await other.setViewportSize({ width: 800, height: 900 });
    const otherFrame = await ctx.openInShell(other, 'system_backup');
    const [chooser] = await Promise.all([other.waitForEvent('filechooser'), otherFrame.click('#syslog-import')]);
    await chooser.setFiles(exported);
    await expectText(otherFrame.locator('#syslog-result'), 'Imported 3, skipped 0 (of 3)', { exact: true });
    assert.ok(fs.existsSync(path.join(second.dataFolder, '.syslog_reload_needed')), 'the receiver is told to reload');
    const secondApi = await ctx.apiAs(ctx.admin, { baseUrl: second.url });
    const back = await secondApi.post('/api/syslog-messages-backup/export', { range_type: 'all' });
    assert.deepEqual(back.messages, doc.messages, 'every field arrives as it left');
    await ctx.screenshot(other, 'system backup - syslog messages imported on a second dashboard (800px)');

    // A range without messages is said so where the user acted.
    await chooseDays(otherFrame, '2001-01-01', '2001-01-02');
    await otherFrame.click('#syslog-export');
    await expectText(otherFrame.locator('#syslog-error'), 'No messages found for the selected date range');
  },

  async 'a zip of the messages is written on the server from the keyboard'(ctx) {
    insertMessages(ctx.dataFolder, '09');
    const page = await ctx.newPage();
    await page.setViewportSize({ width: 800, height: 900 });
    const frame = await ctx.openInShell(page, 'system_backup');
    await chooseDays(frame, '2019-09-01', '2019-09-02');
    await frame.fill('#syslog-zip-name', `syslog_${RUN}.zip`);
    await frame.focus('#syslog-zip');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#syslog-result'), 'Saved ');
    const text = await frame.locator('#syslog-result').innerText();
    assert.match(text, new RegExp(`^Saved 3 message\\(s\\) in 1 part\\(s\\), [0-9.]+ MB, at .*/Downloads/syslog_${RUN}\\.zip$`));
    const saved = text.split(' at ').pop().trim();
    assert.ok(fs.existsSync(saved), saved);
    await ctx.screenshot(page, 'system backup - syslog zip written on the server (800px)');
  },

  async 'a viewer may export syslog messages but not import them or write a zip'(ctx) {
    const api = await ctx.apiAs();
    const viewer = { username: `sv_${RUN}`, password: 'Viewer-Passw0rd' };
    const made = await api.post('/api/users', { ...viewer, role: 'viewer', is_active: true, email: '' });
    assert.equal(made.success, true, JSON.stringify(made));
    const page = await ctx.newPage({ user: viewer });
    await page.setViewportSize({ width: 800, height: 900 });
    const frame = await ctx.openInShell(page, 'system_backup');
    for (const control of ['#syslog-import', '#syslog-zip', '#syslog-zip-name'])
      assert.equal(await frame.isDisabled(control), true, control);
    assert.equal(await frame.isDisabled('#syslog-export'), false);
    await frame.locator('#syslog-zip').scrollIntoViewIfNeeded();
    await ctx.screenshot(page, 'system backup - syslog messages for a viewer (800px)');
  },
};
