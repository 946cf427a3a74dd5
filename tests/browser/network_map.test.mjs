// The network map page used the way an engineer uses it: a ping sweep of loopback addresses
// run from the page with its progress, the devices and links drawn on the map, a device
// dragged to a new place and found there after a reload, its details, and the page for a
// viewer (every change disabled) in an 800 px window.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const RUN = Math.random().toString(36).slice(2, 7);

async function mapDeviceId(api, name) {
  const list = await api.get('/api/netmap/devices');
  const found = list.data.find((d) => d.name === name);
  assert.ok(found, `map device ${name}`);
  return found.id;
}

async function addDevice(api, name, ip) {
  const reply = await api.post('/api/network-devices', {
    name, ip, username: 'u', password: 'p', enable_password: '', port: 22, protocol: 'ssh',
    device_type: 'Cisco IOS', device_model: '', backup_options: '{"running":true}', syslog_enabled: 0,
  });
  assert.equal(reply.success, true, JSON.stringify(reply));
}

// A statement on the dashboard's netmap.db (rows no route creates, such as waiting links).
function execSql(ctx, dashboard, sql) {
  return execFileSync(ctx.PYTHON, ['-c', 'import sqlite3, sys\ncon = sqlite3.connect(sys.argv[1])\n'
    + 'con.execute(sys.argv[2])\ncon.commit()', path.join(dashboard.dataFolder, 'netmap.db'), sql], { encoding: 'utf8' });
}

async function mapSettled(frame) {
  await frame.waitForSelector('body[data-map-stable="true"]', { state: 'attached', timeout: 60000 });
}

export const tests = {
  async 'a discovery, the map drawn, a device dragged and kept where it was left'(ctx) {
    const dashboard = await ctx.startDashboard();
    const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    const names = [`core-${RUN}`, `edge-${RUN}`, `access-${RUN}`];
    for (const [i, name] of names.entries()) await addDevice(api, name, `10.88.0.${i + 1}`);
    const [core, edge, access] = await Promise.all(names.map((n) => mapDeviceId(api, n)));
    for (const [to, index] of [[edge, 2], [access, 3]]) {
      const link = await api.post('/api/netmap/manual-connection', {
        source_device_id: core, source_interface_index: index, dest_device_id: to, dest_interface_index: 1,
      });
      assert.equal(link.success, true, JSON.stringify(link));
    }
    assert.equal((await api.post('/api/netmap/auto-layout')).success, true);

    const page = await ctx.newPage({ baseUrl: dashboard.url });
    await page.setViewportSize({ width: 1280, height: 1000 });
    let frame = await ctx.openInShell(page, 'network_map');
    await mapSettled(frame);
    assert.equal(await frame.evaluate(() => NetworkMapView.nodeCount()), 3);
    assert.equal(await frame.evaluate(() => NetworkMapView.edgeCount()), 2);
    await ctx.expectText(frame.locator('#map-note'), '3 devices, 2 links');

    // A ping sweep of loopback addresses from the page, followed to its end.
    await frame.fill('#networks', '127.0.0.1-3');
    await frame.click('#ping-button');
    await frame.waitForSelector('body[data-task-status="completed"]', { state: 'attached', timeout: 60000 });
    await ctx.expectText(frame.locator('#task-message'), 'Found 3 new devices, 0 updated');
    await ctx.waitFor(async () => (await frame.locator('#discovered-table tbody tr').count()) === 3,
      { message: 'three discovered devices listed' });
    await ctx.expectText(frame.locator('#discovered-stats'), '3 devices');
    // A bad networks text is refused with the server's words.
    await frame.fill('#networks', '127.0.0.1 --help');
    await frame.click('#arp-button');
    await ctx.expectText(frame.locator('#discovery-error'), "Invalid network: '--help'");
    await ctx.screenshot(page, 'network-map-discovered');

    // Drag the edge device 120 px right and 90 px down; its place is saved at once.
    await mapSettled(frame);
    const before = await frame.evaluate((id) => NetworkMapView.positionOf(id), edge);
    const at = await frame.evaluate((id) => NetworkMapView.pagePositionOf(id), edge);
    const box = await page.locator('iframe[name="content"]').boundingBox();
    const start = { x: box.x + at.x, y: box.y + at.y };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 60, start.y + 45, { steps: 8 });
    await page.mouse.move(start.x + 120, start.y + 90, { steps: 8 });
    await page.mouse.up();
    const saved = await ctx.waitFor(async () => {
      const d = (await api.get('/api/netmap/devices')).data.find((x) => x.id === edge);
      return d.pos_x !== before.x || d.pos_y !== before.y ? d : null;
    }, { message: 'the dragged position to be saved' });
    assert.ok(saved.pos_x > before.x + 40 && saved.pos_y > before.y + 30, JSON.stringify({ before, saved }));
    // The details show the device the map now marks as chosen, at its new place.
    await ctx.expectText(frame.locator('#details-title'), names[1]);
    assert.equal(Number(await frame.inputValue('#pos-x')), Math.round(saved.pos_x));
    const others = (await api.get('/api/netmap/devices')).data.filter((x) => x.id !== edge);
    await ctx.screenshot(page, 'network-map-dragged');

    // After a reload the device is where it was left, the others where they were.
    await page.reload();
    await ctx.waitForShell(page);
    frame = await ctx.openInShell(page, 'network_map');
    await mapSettled(frame);
    const after = await frame.evaluate((id) => NetworkMapView.positionOf(id), edge);
    assert.deepEqual({ x: Math.round(after.x), y: Math.round(after.y) }, { x: saved.pos_x, y: saved.pos_y });
    for (const o of others) {
      const p = await frame.evaluate((id) => NetworkMapView.positionOf(id), o.id);
      assert.deepEqual({ x: Math.round(p.x), y: Math.round(p.y) }, { x: Math.round(o.pos_x), y: Math.round(o.pos_y) });
    }

    // Details of the core device, chosen from the list by keyboard.
    await frame.focus('#device-select');
    await frame.selectOption('#device-select', String(core));
    await ctx.expectText(frame.locator('#details-title'), names[0]);
    await ctx.expectText(frame.locator('#details-link-count'), '2');
    await ctx.expectText(frame.locator('#details-links'), 'Interface 2');
    await ctx.screenshot(page, 'network-map-details');
  },

  async 'roles, a device and a link added by hand, and a waiting link confirmed from the page'(ctx) {
    const dashboard = await ctx.startDashboard();
    const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    await addDevice(api, `fw-${RUN}`, '10.90.0.1');
    await addDevice(api, `sw-${RUN}`, '10.90.0.2');
    const [fw, sw] = [await mapDeviceId(api, `fw-${RUN}`), await mapDeviceId(api, `sw-${RUN}`)];
    const pending = execSql(ctx, dashboard, 'INSERT INTO pending_connections (source_device_id, target_device_name, '
      + `source_interface, target_interface, status) VALUES (${fw}, 'sw-${RUN}', 'port9', 'port1', 'pending')`);
    assert.equal(pending, '');
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    const frame = await ctx.openInShell(page, 'network_map');
    await mapSettled(frame);

    // Roles: saved, then the role topology built (the Internet cloud joins the map).
    await frame.selectOption('#role-internet', String(fw));
    await frame.selectOption('#role-core', String(sw));
    await frame.click('#roles-form button[type=submit]');
    await ctx.waitFor(async () => (await api.get('/api/netmap/topology-config')).data.core_switch_id === sw,
      { message: 'roles saved' });
    await frame.click('#build-topology-button');
    await ctx.waitFor(async () => (await frame.evaluate(() => NetworkMapView.nodeCount())) === 3,
      { message: 'the Internet cloud on the map' });
    assert.equal(await frame.evaluate(() => NetworkMapView.edgeCount()), 2);
    // The cloud is no candidate for a role, and its details claim no address.
    const cloud = (await api.get('/api/netmap/devices')).data.find((d) => d.switch_id === -1);
    assert.ok(cloud, 'the Internet cloud among the map devices');
    assert.deepEqual(await frame.locator(`#roles-form option[value="${cloud.id}"]`).count(), 0, 'the cloud offered as a role');
    await frame.selectOption('#device-select', String(cloud.id));
    await ctx.expectText(frame.locator('#details-list'), 'cloud');
    assert.doesNotMatch(await frame.locator('#details-list').innerText(), /0\.0\.0\.0/);

    // A device added by hand, linked to the switch: the switch's details, open meanwhile, count it.
    await frame.selectOption('#device-select', String(sw));
    await ctx.expectText(frame.locator('#details-title'), `sw-${RUN}`);
    const linksBefore = Number(await frame.locator('#details-link-count').innerText());
    await frame.fill('#new-name', 'printer-2f');
    await frame.fill('#new-ip', '10.90.0.50');
    await frame.selectOption('#new-type', 'printer');
    await frame.selectOption('#new-parent', String(sw));
    await frame.fill('#new-parent-interface', 'Gi1/0/7');
    await frame.click('#device-form button[type=submit]');
    await ctx.waitFor(async () => (await frame.evaluate(() => NetworkMapView.nodeCount())) === 4,
      { message: 'the added device on the map' });
    await ctx.expectText(frame.locator('#details-link-count'), String(linksBefore + 1), { exact: true });
    await ctx.expectText(frame.locator('#details-links'), 'printer-2f');

    // The waiting link, confirmed.
    await ctx.expectText(frame.locator('#pending-table tbody'), 'port9');
    await frame.click('#pending-table tbody button:has-text("Confirm")');
    await ctx.waitFor(async () => !(await frame.isHidden('#pending-empty')) && (await frame.isVisible('#pending-empty')),
      { message: 'no link waiting any more' });
    await ctx.waitFor(async () => (await frame.evaluate(() => NetworkMapView.edgeCount())) === 4,
      { message: 'the confirmed link and the added one drawn' });
    await ctx.screenshot(page, 'network-map-roles-and-links-forms');
    await frame.locator('#map-canvas').scrollIntoViewIfNeeded();
    await ctx.screenshot(page, 'network-map-roles-and-links');
  },

  async 'the map opened: every device and its name in view, one named keyboard stop, focus left alone on hover'(ctx) {
    const dashboard = await ctx.startDashboard();
    const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    await addDevice(api, `kb-a-${RUN}`, '10.91.0.1');
    await addDevice(api, `kb-b-${RUN}`, '10.91.0.2');
    const [a, b] = [await mapDeviceId(api, `kb-a-${RUN}`), await mapDeviceId(api, `kb-b-${RUN}`)];
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    await page.setViewportSize({ width: 1280, height: 800 });
    const frame = await ctx.openInShell(page, 'network_map');
    await mapSettled(frame);
    const cut = await frame.evaluate((ids) => {
      const surface = document.querySelector('#map-canvas .vis-network');
      return ids.map((id) => ({ id, box: NetworkMapView.boxOf(id) })).filter(({ box }) => box.left < 0 || box.top < 0
        || box.right > surface.clientWidth || box.bottom > surface.clientHeight);
    }, [a, b]);
    assert.deepEqual(cut, [], 'devices or their names outside the map');
    // In a 1280 px window (the menu beside the page) the details sit beside the map, in view.
    const [mapBox, detailsBox] = [await frame.locator('.map-panel').boundingBox(), await frame.locator('#details-panel').boundingBox()];
    assert.ok(detailsBox.x >= mapBox.x + mapBox.width && detailsBox.y < 800, JSON.stringify({ mapBox, detailsBox }));

    // Tab from the device list lands on the surface that takes the keys, named for a screen reader.
    await frame.focus('#device-select');
    await page.keyboard.press('Tab');
    const stop = await frame.evaluate(() => ({
      map: document.activeElement.classList.contains('vis-network'),
      role: document.activeElement.getAttribute('role'),
      label: document.activeElement.getAttribute('aria-label') || '',
    }));
    assert.deepEqual({ map: stop.map, role: stop.role }, { map: true, role: 'application' }, JSON.stringify(stop));
    assert.match(stop.label, /^Network map/);
    const before = await frame.evaluate((id) => NetworkMapView.pagePositionOf(id), a);
    await page.keyboard.down('ArrowRight');
    await page.waitForTimeout(300);
    await page.keyboard.up('ArrowRight');
    await page.keyboard.press('Minus');
    await ctx.waitFor(async () => {
      const now = await frame.evaluate((id) => NetworkMapView.pagePositionOf(id), a);
      return Math.abs(now.x - before.x) > 20;
    }, { message: 'the arrow key to pan the map' });
    await ctx.screenshot(page, 'network-map-keyboard-focus');
    // The next stop is the discovery's networks field: no second, nameless stop inside the map.
    await page.keyboard.press('Tab');
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'networks');

    // Typing in a field while the mouse passes over a device keeps the typing in the field.
    await page.setViewportSize({ width: 1280, height: 1400 });
    await frame.evaluate(() => window.scrollTo(0, 0));
    await frame.click('#fit-button');
    await frame.focus('#networks');
    const box = await page.locator('iframe[name="content"]').boundingBox();
    const over = await frame.evaluate((id) => NetworkMapView.pagePositionOf(id), a);
    await page.mouse.move(box.x + over.x - 40, box.y + over.y);
    await page.mouse.move(box.x + over.x, box.y + over.y, { steps: 5 });
    await ctx.expectText(frame.locator('#map-canvas'), `kb-a-${RUN}`);
    await page.keyboard.type('127.0.0.1');
    assert.equal(await frame.evaluate(() => document.activeElement.id), 'networks');
    assert.equal(await frame.inputValue('#networks'), '127.0.0.1');
  },

  async 'the lower panels: errors beside the form, buttons inside their panels, details and filter telling the truth'(ctx) {
    const dashboard = await ctx.startDashboard();
    const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    await addDevice(api, `low-a-${RUN}`, '10.92.0.1');
    await addDevice(api, `low-b-${RUN}`, '10.92.0.2');
    const [a, b] = [await mapDeviceId(api, `low-a-${RUN}`), await mapDeviceId(api, `low-b-${RUN}`)];
    execSql(ctx, dashboard, 'INSERT INTO pending_connections (source_device_id, target_device_name, '
      + `source_interface, target_interface, status) VALUES (${a}, 'low-b-${RUN}', 'port3', 'port4', 'pending')`);
    execSql(ctx, dashboard, "INSERT INTO discovered_devices (ip, device_category, vendor, discovered_via) "
      + "VALUES ('10.92.0.77', 'printer', 'Unknown', 'ping')");
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    await page.setViewportSize({ width: 1280, height: 800 });
    const frame = await ctx.openInShell(page, 'network_map');
    await mapSettled(frame);

    // Every button of the three side-by-side forms lies inside its panel.
    const outside = await frame.evaluate(() => [...document.querySelectorAll('.view-grid-two .panel button')].filter((button) => {
      const panel = button.closest('.panel').getBoundingClientRect();
      const r = button.getBoundingClientRect();
      return r.left < panel.left || r.right > panel.right;
    }).map((button) => button.textContent));
    assert.deepEqual(outside, [], 'buttons sticking out of their panel');

    // A refusal of the device form is shown beside the form, where the user is looking.
    await frame.fill('#new-name', '   ');
    await frame.click('#device-form button[type=submit]');
    const error = frame.locator('#device-form + .form-error');
    await ctx.expectText(error, 'Device name is required');
    const seen = await frame.evaluate(() => {
      const r = document.querySelector('#device-form + .form-error').getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    });
    assert.equal(seen, true, 'the refusal is in view');
    await ctx.screenshot(page, 'network-map-form-error');

    // A waiting link that went meanwhile: the refusal is shown under the table.
    execSql(ctx, dashboard, 'DELETE FROM pending_connections');
    await frame.click('#pending-table tbody button:has-text("Confirm")');
    await ctx.expectText(frame.locator('#pending-table').locator('xpath=ancestor::section[1]').locator('.form-error'),
      'Failed to confirm connection');

    // A device without a saved place: the place form starts from where the map drew it.
    await frame.selectOption('#device-select', String(b));
    await ctx.expectText(frame.locator('#details-title'), `low-b-${RUN}`);
    const drawn = await frame.evaluate((id) => NetworkMapView.positionOf(id), b);
    assert.ok(Math.round(drawn.x) !== 0 || Math.round(drawn.y) !== 0, JSON.stringify(drawn));
    assert.deepEqual([Number(await frame.inputValue('#pos-x')), Number(await frame.inputValue('#pos-y'))],
      [Math.round(drawn.x), Math.round(drawn.y)]);

    // A category with no device says so; it does not claim nothing was discovered.
    await frame.selectOption('#category-filter', 'phone');
    await ctx.waitFor(async () => (await frame.locator('#discovered-table tbody tr').count()) === 0,
      { message: 'the printer filtered out' });
    await ctx.expectText(frame.locator('#discovered-empty'), 'No discovered devices in this category.');
    await frame.selectOption('#category-filter', '');
    await ctx.waitFor(async () => (await frame.locator('#discovered-table tbody tr').count()) === 1,
      { message: 'the printer listed again' });
  },

  async 'discovered devices removed and waiting links confirmed from the keyboard: focus goes on from the next row'(ctx) {
    const dashboard = await ctx.startDashboard();
    const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    await addDevice(api, `row-a-${RUN}`, '10.93.0.1');
    await addDevice(api, `row-b-${RUN}`, '10.93.0.2');
    const a = await mapDeviceId(api, `row-a-${RUN}`);
    for (const port of ['port1', 'port2']) {
      execSql(ctx, dashboard, 'INSERT INTO pending_connections (source_device_id, target_device_name, '
        + `source_interface, target_interface, status) VALUES (${a}, 'row-b-${RUN}', '${port}', 'uplink', 'pending')`);
    }
    for (const ip of ['10.93.0.10', '10.93.0.11']) {
      execSql(ctx, dashboard, `INSERT INTO discovered_devices (ip, device_category, vendor, discovered_via) VALUES ('${ip}', 'unknown', 'Unknown', 'ping')`);
    }
    const page = await ctx.newPage({ baseUrl: dashboard.url });
    const frame = await ctx.openInShell(page, 'network_map');
    await mapSettled(frame);
    const active = () => frame.evaluate(() => document.activeElement.getAttribute('aria-label') || document.activeElement.id
      || document.activeElement.textContent);
    const rows = (table) => frame.locator(`#${table} tbody tr`).count();

    // Remove, then Delete in the dialog (Cancel has the focus first): the next row's Remove has it after.
    await frame.focus('#discovered-table button[aria-label="Remove 10.93.0.10"]');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await ctx.waitFor(async () => (await rows('discovered-table')) === 1, { message: 'the first device removed' });
    await ctx.waitFor(async () => (await active()) === 'Remove 10.93.0.11', { message: 'focus on the next Remove' });
    // The last one: the category filter above the table takes the focus.
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await ctx.waitFor(async () => (await rows('discovered-table')) === 0, { message: 'the second device removed' });
    await ctx.waitFor(async () => (await active()) === 'category-filter', { message: 'focus on the category filter' });

    // A waiting link confirmed: the remaining row's first button has the focus.
    await frame.focus('#pending-table tbody tr:first-child button');
    await page.keyboard.press('Enter');
    await ctx.waitFor(async () => (await rows('pending-table')) === 1, { message: 'one link confirmed' });
    await ctx.waitFor(async () => (await active()) === 'Confirm', { message: 'focus on the next Confirm' });
    await ctx.expectText(frame.locator('#pending-table tbody tr'), 'port2');
  },

  async 'a viewer sees the map with every change disabled in an 800 px window'(ctx) {
    const dashboard = await ctx.startDashboard();
    const api = await ctx.apiAs(ctx.admin, { baseUrl: dashboard.url });
    await addDevice(api, `only-${RUN}`, '10.89.0.1');
    const viewer = { username: `viewer${RUN}`, password: 'Viewer-Pass1' };
    const made = await api.post('/api/users', { ...viewer, role: 'viewer', is_active: true, email: '' });
    assert.equal(made.success, true, JSON.stringify(made));
    execSql(ctx, dashboard, "INSERT INTO discovered_devices (ip, mac_address, hostname, device_category, vendor, discovered_via) "
      + "VALUES ('10.89.0.77', '00:04:f2:aa:bb:cc', 'SEPconferenceroomthirdfloor.example.internal', 'phone', 'Polycom', 'arp')");
    const page = await ctx.newPage({ baseUrl: dashboard.url, user: viewer });
    await page.setViewportSize({ width: 800, height: 900 });
    const frame = await ctx.openInShell(page, 'network_map');
    await mapSettled(frame);
    assert.equal(await frame.isVisible('#read-only-note'), true);
    // A row wider than the window keeps its (disabled) action in sight.
    const remove = frame.locator('#discovered-table button[aria-label="Remove 10.89.0.77"]');
    await remove.waitFor();
    const wide = await frame.evaluate(() => {
      const wrap = document.querySelector('#discovered-table').parentElement;
      window.scrollTo(0, wrap.getBoundingClientRect().top + window.scrollY - 100);
      return wrap.scrollLeft === 0 && wrap.scrollWidth > wrap.clientWidth;
    });
    assert.equal(wide, true, 'the row is wider than its box, which is scrolled to its start');
    const [button, wrap] = [await remove.boundingBox(), await frame.locator('#discovered-table').locator('xpath=..').boundingBox()];
    assert.ok(button.x >= wrap.x && button.x + button.width <= wrap.x + wrap.width, JSON.stringify({ button, wrap }));
    assert.equal(await remove.isDisabled(), true);
    for (const id of ['#layout-button', '#save-layout-button', '#ping-button', '#arp-button', '#neighbour-button',
      '#build-topology-button', '#networks']) {
      assert.equal(await frame.isDisabled(id), true, `${id} disabled for a viewer`);
    }
    assert.equal(await frame.evaluate(() => NetworkMapView.nodeCount()), 1);
    const width = await frame.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1);
    assert.equal(width, true, 'no sideways scrolling at 800 px');
    await ctx.screenshot(page, 'network-map-viewer-800');
  },
};
