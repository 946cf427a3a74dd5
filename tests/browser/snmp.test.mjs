// The SNMP pages with a stored history: the device list with its search and filters, one
// device's charts, interfaces, inventory, MAC table, settings and a connection test against
// a real snmpd; the alerts and traps page with acknowledgement, history, rules, trap filters
// and the services; then a viewer in an 800 px window from the keyboard.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { expectText } from './harness.mjs';

function snmpSql(ctx, dashboard, statements) {
  const script = [
    'import sqlite3, sys, json',
    'db = sqlite3.connect(sys.argv[1], timeout=30)',
    'rows = []',
    'for s in json.loads(sys.argv[2]): rows = [r[0] for r in db.execute(s)]',
    'db.commit()',
    'print(json.dumps(rows))',
  ].join('\n');
  return JSON.parse(execFileSync(ctx.PYTHON, ['-c', script, path.join(dashboard.dataFolder, 'snmp.db'),
    JSON.stringify(statements)], { encoding: 'utf8' }));
}

async function startAgent(ctx) {
  const agent = ctx.startProcess([ctx.PYTHON, path.join(ctx.rootDir, 'tests', 'browser', 'snmp_agent.py')], { name: 'snmpd' });
  const line = await agent.waitForLine('agent ready', 30000);
  const [, , port, community] = line.trim().split(' ');
  return { port: Number(port), community };
}

const DEVICES = [['core-sw1', '10.40.0.1', 'online', 'cisco'], ['dist-sw2', '10.40.0.2', 'online', 'aruba'],
  ['edge-sw3', '10.40.0.3', 'offline', 'cisco']];

// A dashboard with three monitored devices and a day of samples for the first.
async function seeded(ctx, env = {}) {
  // The trap receiver gets a port of its own, never the machine's 162.
  const dashboard = await ctx.startDashboard({ env: { VELMORA_TRAP_PORT: String(await ctx.freeUdpPort()), ...env } });
  const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
  for (const [name, ip] of DEVICES) {
    const reply = await api.post('/api/network-devices', { name, ip, username: 'u', password: 'p', enable_password: '',
      port: 22, protocol: 'ssh', device_type: 'Cisco IOS', device_model: '', backup_options: '{"running":true}', syslog_enabled: 1 });
    assert.equal(reply.success, true, JSON.stringify(reply));
  }
  const ids = {};
  for (const [name] of DEVICES) ids[name] = snmpSql(ctx, dashboard, [`SELECT id FROM snmp_devices WHERE name = '${name}'`])[0];
  const core = ids['core-sw1'];
  const statements = DEVICES.map(([name, , status, vendor], i) =>
    `UPDATE snmp_devices SET status = '${status}', vendor = '${vendor}', cpu_usage = ${20 + i * 30}, mem_used = ${(i + 2) * 200000000}, ` +
    `mem_free = 400000000, sys_uptime = '${12 + i}d 3h 4m 5s', last_poll = datetime('now', '-1 minutes'), ` +
    `sys_descr = 'Switch software ${name}', sys_name = '${name}.lab', sys_location = 'Rack ${i + 1}' WHERE name = '${name}'`);
  const samples = (n, fn) => Array.from({ length: n }, (_, k) => fn(k)).join(', ');
  statements.push(
    `INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_int) VALUES ${samples(48, (k) =>
      `(${core}, 'cpu_usage', datetime('now', '-${k * 30} minutes'), 'integer', ${20 + ((k * 7) % 50)})`)}`,
    `INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_int) VALUES ${samples(24, (k) =>
      `(${core}, 'mem_used', datetime('now', '-${k} hours'), 'integer', ${300000000 + k * 1000000}), ` +
      `(${core}, 'mem_free', datetime('now', '-${k} hours'), 'integer', 500000000)`)}`,
    `INSERT INTO snmp_data (device_id, oid, timestamp, value_type, value_str) VALUES ${samples(24, (k) =>
      `(${core}, '1.3.6.1.2.1.1.3.0', datetime('now', '-${k} hours'), 'timeticks', '${12 + Math.floor((24 - k) / 24)}d ${(24 - k) % 24}h 0m 0s')`)}`,
    `INSERT INTO snmp_interfaces (device_id, if_index, if_descr, if_alias, if_type, if_speed, if_admin_status, if_oper_status, is_uplink) VALUES
      (${core}, 1, 'GigabitEthernet1/0/1', 'uplink to router', 6, 1000000000, 1, 1, 1),
      (${core}, 2, 'GigabitEthernet1/0/2', 'server rack', 6, 1000000000, 1, 1, 0),
      (${core}, 3, 'GigabitEthernet1/0/3', '', 6, 100000000, 1, 2, 0),
      (${core}, 4, 'GigabitEthernet1/0/4', 'spare', 6, 1000000000, 2, 2, 0)`,
    `INSERT INTO snmp_interface_traffic (device_id, if_index, timestamp, in_octets, out_octets, in_errors, out_errors, in_discards, out_discards) VALUES ${samples(96, (k) => {
      const t = 95 - k;
      return `(${core}, 1, datetime('now', '-${k * 15} minutes'), ${t * 900 * 40000000 + (t % 7) * 1e9}, ${t * 900 * 25000000}, 0, 0, 0, 0), ` +
        `(${core}, 2, datetime('now', '-${k * 15} minutes'), ${t * 900 * 2000000}, ${t * 900 * 6000000 + (t % 5) * 3e8}, 0, 0, 0, 0)`;
    })}`,
    `INSERT INTO snmp_inventory (device_id, manufacturer, model, serial_number, software_version) VALUES (${core}, 'Cisco', 'C9300-48P', 'FOC2231X0AB', '17.9.4')`,
    `INSERT INTO snmp_mac_table (device_id, mac_address, if_index, if_name, bridge_port, vlan) VALUES
      (${core}, '00:1A:2B:3C:4D:01', 2, 'Gi1/0/2', 2, 10), (${core}, '00:1A:2B:3C:4D:02', 2, 'Gi1/0/2', 2, 10),
      (${core}, 'F4:CE:46:00:00:09', 3, 'Gi1/0/3', 3, 20)`,
    `INSERT INTO snmp_alerts (device_id, name, condition, severity) VALUES (${core}, 'CPU High', 'threshold', 'warning')`,
    `INSERT INTO snmp_alerts (device_id, name, condition, severity) VALUES (${ids['edge-sw3']}, 'Device Offline', 'status', 'critical')`,
    `INSERT INTO snmp_alert_history (alert_id, device_id, triggered_at, value, message) SELECT id, device_id, datetime('now', '-20 minutes'), '91', 'CPU usage is 91%' FROM snmp_alerts WHERE name = 'CPU High'`,
    `INSERT INTO snmp_alert_history (alert_id, device_id, triggered_at, value, message) SELECT id, device_id, datetime('now', '-5 minutes'), 'offline', 'Device is not responding to SNMP' FROM snmp_alerts WHERE name = 'Device Offline'`,
    `INSERT INTO snmp_alert_history (alert_id, device_id, triggered_at, value, message, acknowledged, acknowledged_by, acknowledged_at) SELECT id, device_id, datetime('now', '-3 days'), '88', 'CPU usage is 88%', 1, 'oper1', datetime('now', '-2 days') FROM snmp_alerts WHERE name = 'CPU High'`,
    `CREATE TABLE IF NOT EXISTS snmp_trap_history (id INTEGER PRIMARY KEY AUTOINCREMENT, source_ip TEXT NOT NULL, received_at DATETIME DEFAULT CURRENT_TIMESTAMP, trap_type TEXT, trap_oid TEXT, sys_uptime INTEGER, if_index INTEGER, if_descr TEXT, varbinds_json TEXT, device_id INTEGER)`,
    `CREATE TABLE IF NOT EXISTS snmp_trap_filters (id INTEGER PRIMARY KEY AUTOINCREMENT, filter_string TEXT NOT NULL UNIQUE, description TEXT, match_type TEXT DEFAULT 'contains', case_sensitive INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, hit_count INTEGER DEFAULT 0, created_at DATETIME DEFAULT CURRENT_TIMESTAMP)`,
    `INSERT INTO snmp_trap_history (source_ip, received_at, trap_type, trap_oid, sys_uptime, if_index, if_descr, device_id) VALUES
      ('10.40.0.1', datetime('now', '-2 minutes'), 'linkDown', '1.3.6.1.6.3.1.1.5.3', 105000000, 3, 'GigabitEthernet1/0/3', ${core}),
      ('10.40.0.1', datetime('now', '-1 minutes'), 'linkUp', '1.3.6.1.6.3.1.1.5.4', 105006000, 3, 'GigabitEthernet1/0/3', ${core}),
      ('10.40.0.9', datetime('now', '-30 minutes'), 'authenticationFailure', '1.3.6.1.6.3.1.1.5.5', 0, 0, '', NULL)`,
    `INSERT INTO snmp_trap_filters (filter_string, description, match_type, case_sensitive, hit_count) VALUES ('coldStart', 'lab power cycles', 'contains', 0, 42)`,
  );
  snmpSql(ctx, dashboard, statements);
  return { dashboard, api, ids };
}

async function noSidewaysScroll(frame) {
  return frame.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth + 1);
}

export const tests = {
  async 'the device list and one device with charts, interfaces, inventory, MAC table and a test'(ctx) {
    const { dashboard, ids } = await seeded(ctx);
    const agent = await startAgent(ctx);
    snmpSql(ctx, dashboard, [`UPDATE snmp_devices SET ip = '127.0.0.1', snmp_port = ${agent.port}, snmp_community = '${agent.community}' WHERE id = ${ids['core-sw1']}`]);
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    const frame = await ctx.openInShell(page, 'snmp_monitoring');

    await expectText(frame.locator('#stat-total'), '3', { exact: true });
    await expectText(frame.locator('#stat-offline'), '1', { exact: true });
    await expectText(frame.locator('#stat-alerts'), '2', { exact: true });
    assert.equal(await frame.locator('#devices-table tbody tr').count(), 3);
    await expectText(frame.locator('#devices-table tbody tr').first(), 'core-sw1');
    await frame.selectOption('#status-filter', 'offline');
    await expectText(frame.locator('#device-count'), '1 device', { exact: true });
    await expectText(frame.locator('#devices-table tbody'), 'edge-sw3');
    await frame.selectOption('#status-filter', '');
    await frame.selectOption('#vendor-filter', 'aruba');
    await expectText(frame.locator('#devices-table tbody'), 'dist-sw2');
    await frame.selectOption('#vendor-filter', '');
    await frame.fill('#device-filter', 'sw3');
    await expectText(frame.locator('#device-count'), '1 of 3');
    await frame.fill('#device-filter', '');
    await expectText(frame.locator('#top-devices tbody tr').first(), 'core-sw1');
    await ctx.screenshot(page, 'snmp devices list', { fullPage: true });

    await frame.click('#devices-table button:has-text("core-sw1")');
    await expectText(frame.locator('#device-title'), 'core-sw1');
    await expectText(frame.locator('#d-uptime'), '12d 3h 4m 5s');
    for (const id of ['cpu-chart', 'mem-chart', 'traffic-chart', 'uptime-chart']) {
      await ctx.waitFor(async () => {
        const label = await frame.locator('#' + id).getAttribute('aria-label');
        return label && !label.endsWith('No data');
      }, { message: `${id} drawn with data` });
    }
    await frame.evaluate(() => window.scrollTo(0, 0));
    await ctx.screenshot(page, 'snmp device charts');
    await frame.locator('#iface-table').scrollIntoViewIfNeeded();
    await ctx.screenshot(page, 'snmp device interfaces');
    assert.equal(await frame.locator('#iface-table tbody tr').count(), 4);
    await expectText(frame.locator('#iface-table tbody'), 'uplink to router');
    await expectText(frame.locator('#iface-table tbody tr', { hasText: 'spare' }), 'disabled');
    await expectText(frame.locator('#inventory'), 'FOC2231X0AB');
    assert.equal(await frame.locator('#mac-table tbody tr').count(), 3);
    await frame.fill('#mac-filter', 'F4:CE');
    await expectText(frame.locator('#mac-count'), '1 of 3');
    await expectText(frame.locator('#device-alerts'), 'CPU High');
    // snmpd has no bridge table: nothing is read and the stored addresses stay, which the page says.
    await frame.click('#poll-mac');
    await expectText(frame.locator('.toast-area'), 'No MAC addresses read: the device did not answer or its table is empty. The addresses stored before are kept.');
    await expectText(frame.locator('#mac-count'), '1 of 3');  // the filter still on, the three stored addresses kept
    await frame.click('#iface-table tbody tr:has-text("server rack") button');
    await expectText(frame.locator('#traffic-scope'), 'server rack');

    assert.equal(await frame.inputValue('#s-community'), '********');
    await frame.click('#test-button');
    await expectText(frame.locator('#test-result'), 'Connected: Linux');
    // The test runs on the stored settings: with changed fields its answer would be about
    // other values than the form shows.
    await frame.fill('#s-community', 'not-the-community');
    await frame.click('#test-button');
    await expectText(frame.locator('#test-result'), 'Not tested: save your changes first, the test uses the saved settings.', { exact: true });
    // Numbers out of range are refused on the page, with the cursor on the field, and nothing is stored.
    const stored = () => snmpSql(ctx, dashboard, [`SELECT snmp_port || '/' || poll_interval FROM snmp_devices WHERE id = ${ids['core-sw1']}`])[0];
    const before = stored();
    for (const [field, value, text] of [['#s-port', '70000', 'Port must be a whole number from 1 to 65535.'],
      ['#s-port', '0', 'Port must be a whole number from 1 to 65535.'], ['#s-interval', '10', 'Poll interval (s) must be a whole number, at least 60.']]) {
      const old = await frame.inputValue(field);
      await frame.fill(field, value);
      await frame.click('#save-settings');
      await expectText(frame.locator('#settings-error'), text, { exact: true });
      assert.equal(await frame.evaluate(() => '#' + document.activeElement.id), field);
      await frame.fill(field, old);
    }
    assert.equal(stored(), before);
    await frame.fill('#s-community', '********');
    await frame.fill('#s-interval', '120');
    await frame.click('#save-settings');
    await expectText(frame.locator('.toast-area'), 'Settings updated');
    await ctx.waitFor(() => snmpSql(ctx, dashboard, [`SELECT poll_interval FROM snmp_devices WHERE id = ${ids['core-sw1']}`])[0] === 120,
      { message: 'the interval saved' });
    await frame.click('#test-button');  // the masked community was kept
    await expectText(frame.locator('#test-result'), 'Connected: Linux');
    await ctx.screenshot(page, 'snmp device view', { fullPage: true });

    await frame.click('#back-button');
    await expectText(frame.locator('#stat-total'), '3', { exact: true });
    assert.equal(await frame.locator('#device-view').isHidden(), true);
  },

  async 'alerts, history, rules, traps, trap filters and the services'(ctx) {
    // A server in another time zone than the browser: every time is shown in the browser's.
    const { dashboard } = await seeded(ctx, { TZ: 'Asia/Tokyo' });
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    const frame = await ctx.openInShell(page, 'snmp_alerts');

    await expectText(frame.locator('#active-count'), '2', { exact: true });
    await expectText(frame.locator('#active-table tbody tr').first(), 'Device Offline');
    await ctx.screenshot(page, 'snmp active alerts');
    await frame.click('#active-table tbody tr:has-text("CPU High") button');
    await expectText(frame.locator('#active-count'), '1', { exact: true });
    assert.deepEqual(snmpSql(ctx, dashboard, ["SELECT acknowledged_by FROM snmp_alert_history WHERE message = 'CPU usage is 91%'"]), ['admin']);
    // From the keyboard: once nothing is left to acknowledge, the cursor lands on the filter, not on the page body.
    const focused = () => frame.evaluate(() => document.activeElement.id || document.activeElement.getAttribute('aria-label'));
    const focusMovesTo = (want) => ctx.waitFor(async () => (await focused()) === want, { message: `focus on ${want}`, timeout: 10000 });
    await frame.focus('#ack-all');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#active-count'), '0', { exact: true });
    await focusMovesTo('active-filter');

    await frame.click('#tab-history');
    await expectText(frame.locator('#h-page'), '3 alerts');
    await expectText(frame.locator('#h-critical'), '1', { exact: true });
    await expectText(frame.locator('#history-table tbody'), 'oper1');
    await frame.selectOption('#h-severity', 'critical');
    assert.equal(await frame.locator('#history-table tbody tr').count(), 1);
    await ctx.screenshot(page, 'snmp alert history');
    // Paging from the keyboard: on the last page Next is disabled and the keyboard moves to Previous.
    snmpSql(ctx, dashboard, [`INSERT INTO snmp_alert_history (alert_id, device_id, triggered_at, value, message)
      SELECT alert_id, device_id, datetime(triggered_at, '-' || n || ' minutes'), value, 'older ' || n FROM snmp_alert_history,
      (WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 10) SELECT n FROM k)`]);
    await frame.selectOption('#h-severity', '');
    await frame.selectOption('#h-limit', '25');
    await expectText(frame.locator('#h-page'), 'Page 1 of 2 · 33 alerts');
    await frame.focus('#h-next');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#h-page'), 'Page 2 of 2');
    await focusMovesTo('h-prev');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#h-page'), 'Page 1 of 2');
    await focusMovesTo('h-next');
    // Clearing from the keyboard: the button is disabled with nothing left, the cursor goes back to the tab.
    await frame.focus('#h-clear');
    await page.keyboard.press('Enter');
    await focusMovesTo('delete-cancel');
    await page.keyboard.press('Tab');
    await focusMovesTo('delete-confirm');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#h-page'), '0 alerts');
    await focusMovesTo('tab-history');

    await frame.click('#tab-rules');
    await frame.check('#r-cpu');
    await frame.fill('#r-cpu-threshold', '85');
    await frame.check('#r-interface');
    await frame.fill('#r-exclude', 'vlan, loopback');
    // Numbers outside their fields' bounds are refused, not stored; a rule switched off is not held to them.
    const rulesApi = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    const rulesBefore = (await rulesApi.get('/api/snmp/alerts/config')).config;
    await frame.fill('#r-response-threshold', '');
    for (const [field, value, text] of [['#r-cpu-threshold', '150', 'CPU threshold (%) must be a whole number from 1 to 100.'],
      ['#r-cpu-threshold', '', 'CPU threshold (%) must be a whole number from 1 to 100.'],
      ['#r-cooldown', '-5', 'Cool-down (minutes) must be a whole number, at least 0.']]) {
      const old = await frame.inputValue(field);
      await frame.fill(field, value);
      await frame.click('#rules-save');
      await expectText(frame.locator('#rules-error'), text, { exact: true });
      await frame.fill(field, old);
    }
    assert.deepEqual((await rulesApi.get('/api/snmp/alerts/config')).config, rulesBefore);
    await frame.click('#rules-save');
    await ctx.waitFor(async () => {
      const config = (await (await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url })).get('/api/snmp/alerts/config')).config;
      return config && config.cpu.enabled === true && config.cpu.threshold === 85 && config.interface.excludePatterns === 'vlan, loopback'
        && config.response.enabled === false && config.response.threshold === 5000;
    }, { message: 'the rules stored' });
    await ctx.screenshot(page, 'snmp alert rules');

    await frame.click('#tab-traps');
    await expectText(frame.locator('#trap-count'), '3');
    await expectText(frame.locator('#trap-table tbody tr').first(), 'linkUp');
    await ctx.screenshot(page, 'snmp trap history');
    await frame.focus('#trap-clear');
    await page.keyboard.press('Enter');
    await focusMovesTo('delete-cancel');
    await page.keyboard.press('Tab');
    await focusMovesTo('delete-confirm');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#trap-count'), '0 traps');
    await focusMovesTo('trap-filter');

    await frame.click('#tab-filters');
    await expectText(frame.locator('#f-hits'), '42', { exact: true });
    await frame.fill('#f-text', 'authenticationFailure');
    await frame.fill('#f-descr', 'scanner noise');
    await frame.click('#filter-add');
    await expectText(frame.locator('#f-total'), '2', { exact: true });
    await frame.fill('#t-content', 'SNMPv2-MIB::authenticationFailure from 10.40.0.9');
    await frame.click('#filter-test');
    await expectText(frame.locator('#filter-test-result'), 'Dropped by: "authenticationFailure"');
    await frame.fill('#t-content', 'linkDown Gi1/0/3');
    await frame.click('#filter-test');
    await expectText(frame.locator('#filter-test-result'), 'Kept');
    await frame.focus('#filters-table tbody tr:has-text("coldStart") input[type=checkbox]');
    await page.keyboard.press('Space');
    await expectText(frame.locator('#f-enabled'), '1', { exact: true });
    await focusMovesTo('Filter coldStart enabled');  // the redrawn table keeps the keyboard's place
    await ctx.screenshot(page, 'snmp trap filters', { fullPage: true });
    // Deleting from the keyboard: Escape keeps the filter and the cursor on its button; once it
    // is deleted (its row gone), the cursor lands in the new filter's text field.
    await frame.focus('#filters-table tbody tr:has-text("authenticationFailure") button');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#delete-dialog'), 'Traps it would drop are stored from now on; those it dropped before are not brought back.');
    await page.keyboard.press('Escape');
    await focusMovesTo('Delete filter authenticationFailure');
    await page.keyboard.press('Enter');
    await focusMovesTo('delete-cancel');
    await page.keyboard.press('Tab');
    await focusMovesTo('delete-confirm');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#f-total'), '1', { exact: true });
    await focusMovesTo('f-text');

    await frame.click('#tab-services');
    await expectText(frame.locator('#poller-status'), 'running');
    const lastCycle = (await (await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url })).get('/api/snmp/poller/status')).data.last_poll_time;
    assert.match(lastCycle, /\+09:00$/);
    const inBrowser = (f, t) => f.evaluate((text) => new Date(text).toLocaleString('en-GB',
      { year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' }), t);
    await expectText(frame.locator('#poller-status'), 'Last cycle\n' + await inBrowser(frame, lastCycle));
    await frame.focus('#poller-stop');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#poller-status'), 'stopped');
    assert.ok(await frame.locator('#poller-stop').isDisabled());
    await focusMovesTo('poller-start');  // Stop is disabled now: the keyboard goes on to Start
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#poller-status'), 'running');
    await focusMovesTo('poller-stop');
    await expectText(frame.locator('#receiver-status'), 'running');
    await frame.click('#receiver-stop');
    await expectText(frame.locator('#receiver-status'), 'stopped');
    assert.ok(await frame.locator('#receiver-stop').isDisabled());
    await frame.click('#receiver-start');
    await expectText(frame.locator('#receiver-status'), 'running');
    assert.equal(await frame.inputValue('#c-community'), '********');
    const admin = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    const configBefore = (await admin.get('/api/snmp/config')).config;
    const portShown = await frame.inputValue('#c-port');
    await frame.fill('#c-port', '70000');
    await frame.click('#config-save');
    await expectText(frame.locator('#config-error'), 'Port must be a whole number from 1 to 65535.', { exact: true });
    await frame.locator('#config-form').scrollIntoViewIfNeeded();
    await ctx.screenshot(page, 'snmp poller settings refused');
    assert.deepEqual((await admin.get('/api/snmp/config')).config, configBefore, 'nothing saved');
    await frame.fill('#c-port', portShown);
    await ctx.screenshot(page, 'snmp poller and receiver', { fullPage: true });

    const cycle = (await admin.get('/api/snmp/poller/status')).data.last_poll_time;
    const list = await ctx.openInShell(page, 'snmp_monitoring');
    await expectText(list.locator('#poller-line'), 'last cycle ' + await inBrowser(list, cycle));
  },

  async 'a viewer in an 800 px window sees every action disabled and works from the keyboard'(ctx) {
    const { dashboard, api, ids } = await seeded(ctx);
    snmpSql(ctx, dashboard, [`INSERT INTO snmp_inventory (device_id, manufacturer, model, description) VALUES (${ids['dist-sw2']}, '', '', '')`,
      `UPDATE snmp_devices SET status = 'unknown' WHERE id = ${ids['dist-sw2']}`]);
    const user = { username: 'snmpviewer', password: 'Viewer-snmp-pw-1' };
    assert.equal((await api.post('/api/users', { ...user, role: 'viewer', is_active: true, email: '' })).success, true);
    const context = await ctx.newContext({ baseUrl: dashboard.url, viewport: { width: 800, height: 900 } });
    await ctx.apiLogin(context, dashboard.url, user);
    const page = await context.newPage();
    await page.goto(dashboard.url + '/app_shell.html');
    await ctx.waitForShell(page);

    let frame = await ctx.openInShell(page, 'snmp_monitoring');
    await expectText(frame.locator('#role-note'), 'read-only access');
    // The offline count holds the device never polled; the card says which is which.
    await expectText(frame.locator('#stat-offline'), '2', { exact: true });
    await expectText(frame.locator('#stat-offline-hint'), '1 not answering, 1 not polled yet', { exact: true });
    await expectText(frame.locator('#devices-table tbody tr', { hasText: 'dist-sw2' }), 'Not polled');
    for (const id of ['sync-button', 'poll-all-button']) assert.ok(await frame.locator('#' + id).isDisabled(), id);
    assert.ok(await noSidewaysScroll(frame), 'no sideways scroll at 800 px');
    await ctx.screenshot(page, 'snmp devices viewer 800');
    await frame.focus('#device-filter');
    await page.keyboard.type('dist');
    await expectText(frame.locator('#device-count'), '1 of 3');
    await frame.focus('#devices-table tbody button');
    await page.keyboard.press('Enter');
    await expectText(frame.locator('#device-title'), 'dist-sw2');
    // A device that gave nothing to the inventory poll has a record of empty values.
    await expectText(frame.locator('#inventory'), 'No values read: the device gave none.');
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'device-title');
    for (const id of ['save-settings', 'poll-mac', 'poll-inventory', 's-community', 's-version']) {
      assert.ok(await frame.locator('#' + id).isDisabled(), id + ' disabled for a viewer');
    }
    assert.ok(await frame.locator('#test-button').isEnabled());
    assert.ok(await noSidewaysScroll(frame), 'device view: no sideways scroll at 800 px');
    await ctx.screenshot(page, 'snmp device viewer 800', { fullPage: true });

    frame = await ctx.openInShell(page, 'snmp_alerts');
    await expectText(frame.locator('#active-count'), '2', { exact: true });
    assert.ok(await frame.locator('#ack-all').isDisabled());
    assert.equal(await frame.locator('#active-table tbody button:enabled').count(), 0);
    await frame.focus('#tab-active');
    await page.keyboard.press('ArrowRight');
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'tab-history');
    await expectText(frame.locator('#h-page'), '3 alerts');
    assert.ok(await frame.locator('#h-clear').isDisabled());
    await page.keyboard.press('End');
    await expectText(frame.locator('#poller-status'), 'State');
    for (const id of ['poller-start', 'poller-stop', 'receiver-start', 'config-save', 'c-community']) {
      assert.ok(await frame.locator('#' + id).isDisabled(), id + ' disabled for a viewer');
    }
    await page.keyboard.press('ArrowLeft');
    await expectText(frame.locator('#f-total'), '1', { exact: true });
    assert.ok(await frame.locator('#filter-add').isDisabled());
    assert.ok(await frame.locator('#filter-test').isEnabled());
    assert.ok(await noSidewaysScroll(frame), 'alerts: no sideways scroll at 800 px');
    await ctx.screenshot(page, 'snmp trap filters viewer 800', { fullPage: true });
  },
};
