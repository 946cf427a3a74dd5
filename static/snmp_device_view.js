/*
 * One monitored device: its figures, CPU/memory/traffic/uptime charts over the chosen span,
 * interfaces with their current rates, inventory, recent alerts, MAC address table, and its
 * own SNMP settings with a connection test. Secrets come masked from the server; a mask
 * sent back keeps the stored value.
 */
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const el = Dom.el;
  let deviceId = null;
  let mayModify = true;
  let interfaces = [];
  let settingsChanged = false;  // the form differs from what the server holds
  const charts = {};

  const OPER = { 1: ['badge-ok', 'up'], 2: ['badge-error', 'down'], 5: ['badge-warn', 'dormant'], 7: ['badge-warn', 'lower layer down'] };

  function operBadge(i) {
    if (i.if_admin_status === 2) return el('span', { className: 'badge badge-muted' }, 'disabled');
    const [cls, text] = OPER[i.if_oper_status] || ['badge-muted', 'other'];
    return el('span', { className: 'badge ' + cls }, text);
  }

  function utilisation(i) {
    const speed = Number(i.if_speed);
    if (!(speed > 0)) return null;
    return ((Number(i.in_rate_bps) + Number(i.out_rate_bps)) / speed) * 100;
  }

  const ifaceTable = DataTable.create({
    table: $('iface-table'),
    filter: $('iface-filter'),
    count: $('iface-count'),
    noun: 'interfaces',
    columns: [
      { key: 'if_index', label: 'Index', type: 'number' },
      { key: 'if_descr', label: 'Name' },
      { key: 'if_alias', label: 'Description' },
      { key: 'if_oper_status', label: 'Status', render: operBadge },
      { key: 'if_speed', label: 'Speed', type: 'number', render: (i) => (i.if_speed > 0 ? Snmp.bps(i.if_speed) : '–') },
      { key: 'in_rate_bps', label: 'In', type: 'number', render: (i) => Snmp.bps(i.in_rate_bps) },
      { key: 'out_rate_bps', label: 'Out', type: 'number', render: (i) => Snmp.bps(i.out_rate_bps) },
      { key: 'use', label: 'Use', type: 'number', value: utilisation, render: (i) => {
        const u = utilisation(i);
        if (u === null) return '–';
        return el('span', {}, el('span', { className: 'util-bar' + (u >= 80 ? ' high' : '') }, el('span', { style: 'width:' + Math.min(100, u).toFixed(0) + '%' })), u.toFixed(1) + ' %');
      } },
      { key: 'is_uplink', label: 'Uplink', render: (i) => (i.is_uplink ? 'yes' : '') },
      { key: 'chart', label: '', sortable: false, className: 'actions-cell', render: (i) => el('button', {
        type: 'button', className: 'btn-small', 'aria-label': 'Chart traffic of ' + (i.if_descr || i.if_index),
        onclick: () => { $('traffic-interface').value = String(i.if_index); loadTraffic(); $('traffic-chart').scrollIntoView({ block: 'center' }); },
      }, 'Chart') },
    ],
    sort: { key: 'if_index', dir: 'asc' },
    empty: 'No interfaces polled yet.',
  });

  const macTable = DataTable.create({
    table: $('mac-table'),
    filter: $('mac-filter'),
    count: $('mac-count'),
    noun: 'addresses',
    nounOne: 'address',
    columns: [
      { key: 'mac_address', label: 'MAC address' },
      { key: 'if_name', label: 'Port', render: (m) => m.if_name || (m.if_index ? 'ifIndex ' + m.if_index : '–') },
      { key: 'vlan', label: 'VLAN', type: 'number' },
      { key: 'hostname', label: 'Host' },
      { key: 'ip_address', label: 'Address' },
      { key: 'vendor', label: 'Vendor' },
      { key: 'last_updated', label: 'Seen', render: (m) => Snmp.when(m.last_updated) },
    ],
    sort: { key: 'mac_address', dir: 'asc' },
    empty: 'No MAC addresses stored for this device.',
  });

  function hours() { return Number($('span').value); }

  function drawLine(id, noteId, labels, series, extra) {
    const empty = labels.length === 0;
    $(noteId).hidden = !empty;
    const data = Object.assign({ labels, series }, extra || {});
    if (charts[id]) charts[id].update(data);
    else charts[id] = Charts.line($(id), data);
  }

  function showDevice(d) {
    $('device-title').textContent = d.name || d.ip;
    const badge = Snmp.statusBadge(d.status);
    $('device-status').className = badge.className;
    $('device-status').textContent = badge.textContent;
    $('d-cpu').textContent = Snmp.percent(d.cpu_usage);
    const mem = Snmp.memoryPercent(d);
    $('d-mem').textContent = mem === null ? '–' : mem + ' %';
    $('d-mem-hint').textContent = mem === null ? 'used' : Snmp.bytes(d.mem_used) + ' of ' + Snmp.bytes(Number(d.mem_used) + Number(d.mem_free));
    $('d-uptime').textContent = d.sys_uptime || '–';
    $('d-last-poll').textContent = Snmp.when(d.last_poll);
    $('d-last-error').textContent = d.last_error || '';
    const facts = [['Address', d.ip], ['Vendor', d.vendor], ['System name', d.sys_name], ['Location', d.sys_location],
      ['Contact', d.sys_contact], ['Description', d.sys_descr]];
    $('d-facts').replaceChildren(...facts.filter(([, v]) => v).flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)]));
    fillSettings(d);
  }

  function fillSettings(d) {
    $('s-enabled').checked = !!d.snmp_enabled;
    $('s-version').value = ['v2c', 'v3', 'none'].includes(d.snmp_version) ? d.snmp_version : 'v2c';
    $('s-port').value = d.snmp_port;
    $('s-interval').value = d.poll_interval;
    $('s-community').value = d.snmp_community;
    $('s-v3-user').value = d.v3_user;
    $('s-v3-level').value = d.v3_security_level || 'authPriv';
    $('s-v3-auth').value = d.v3_auth_protocol || 'SHA';
    $('s-v3-auth-pass').value = d.v3_auth_password;
    $('s-v3-priv').value = d.v3_priv_protocol || 'AES';
    $('s-v3-priv-pass').value = d.v3_priv_password;
    showVersionFields();
    settingsChanged = false;
  }

  function showVersionFields() {
    const v3 = $('s-version').value === 'v3';
    for (const node of document.querySelectorAll('#settings-form .v3-only')) node.hidden = !v3;
    for (const node of document.querySelectorAll('#settings-form .v2c-only')) node.hidden = v3;
  }

  async function loadCharts() {
    const h = hours();
    const base = '/api/snmp/devices/' + deviceId;
    const [cpu, mem, uptime] = await Promise.all([
      Api.get(base + '/cpu-history?hours=' + h), Api.get(base + '/memory-history?hours=' + h), Api.get(base + '/uptime-history?hours=' + h)]);
    drawLine('cpu-chart', 'cpu-note', cpu.data.map((p) => Snmp.chartTime(p.timestamp, h)),
      [{ label: 'CPU', data: cpu.data.map((p) => p.value), color: 'info' }], { max: 100, unit: ' %' });
    drawLine('mem-chart', 'mem-note', mem.data.map((p) => Snmp.chartTime(p.timestamp, h)),
      [{ label: 'Memory', data: mem.data.map((p) => (p.percent >= 0 ? p.percent : null)), color: 'accent' }], { max: 100, unit: ' %' });
    drawLine('uptime-chart', 'uptime-note', uptime.data.map((p) => Snmp.chartTime(p.timestamp, h)),
      [{ label: 'Uptime (days)', data: uptime.data.map((p) => (p.online ? Number((Snmp.uptimeDays(p.uptime) || 0).toFixed(2)) : 0)), color: 'ok' }], { unit: ' d' });
    await loadTraffic();
  }

  // Rates between consecutive samples of each interface, summed per sample time.
  function trafficRates(samples) {
    const last = new Map();
    const sums = new Map();
    for (const s of samples) {
      const prev = last.get(s.if_index);
      last.set(s.if_index, s);
      if (!prev) continue;
      const t1 = Snmp.parseUtc(prev.timestamp);
      const t2 = Snmp.parseUtc(s.timestamp);
      const seconds = t1 && t2 ? (t2 - t1) / 1000 : 0;
      const dIn = s.in_octets - prev.in_octets;
      const dOut = s.out_octets - prev.out_octets;
      if (!(seconds > 0) || dIn < 0 || dOut < 0) continue;  // counter reset or wrap: no point
      const sum = sums.get(s.timestamp) || { in: 0, out: 0 };
      sum.in += (dIn * 8) / seconds;
      sum.out += (dOut * 8) / seconds;
      sums.set(s.timestamp, sum);
    }
    return [...sums.entries()].sort((a, b) => (a[0] < b[0] ? -1 : 1));
  }

  async function loadTraffic() {
    const choice = $('traffic-interface').value;
    let query = '?hours=' + hours();
    if (choice === 'uplinks') query += '&uplinks_only=true';
    else if (choice !== 'all') query += '&if_index=' + encodeURIComponent(choice);
    const reply = await Api.get('/api/snmp/devices/' + deviceId + '/traffic-history' + query);
    const points = trafficRates(reply.data);
    const option = $('traffic-interface').selectedOptions[0];
    $('traffic-scope').textContent = option ? '(' + option.textContent + ')' : '';
    drawLine('traffic-chart', 'traffic-note', points.map(([t]) => Snmp.chartTime(t, hours())), [
      { label: 'In (Mbit/s)', data: points.map(([, r]) => Number((r.in / 1e6).toFixed(3))), color: 'info' },
      { label: 'Out (Mbit/s)', data: points.map(([, r]) => Number((r.out / 1e6).toFixed(3))), color: 'ok' },
    ]);
  }

  function fillInterfaceChoice() {
    const select = $('traffic-interface');
    const chosen = select.value;
    select.replaceChildren(el('option', { value: 'uplinks' }, 'Uplinks'), el('option', { value: 'all' }, 'All interfaces'),
      ...interfaces.map((i) => el('option', { value: String(i.if_index) }, (i.if_descr || 'ifIndex ' + i.if_index) + (i.if_alias ? ' – ' + i.if_alias : ''))));
    if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
  }

  function showInventory(inv) {
    if (!inv) {
      $('inventory').replaceChildren(el('dt', {}, 'Inventory'), el('dd', { className: 'muted' }, 'Not read yet.'));
      $('inventory-updated').textContent = '';
      return;
    }
    const rows = [['Manufacturer', inv.manufacturer], ['Model', inv.model], ['Serial number', inv.serial_number],
      ['Hardware', inv.hardware_revision], ['Firmware', inv.firmware_version], ['Software', inv.software_version],
      ['OS', inv.os_version], ['Chassis', inv.chassis_id], ['Asset tag', inv.asset_tag], ['Description', inv.description]];
    const known = rows.filter(([, v]) => v);
    // A device that did not answer the inventory poll still gets a record, with every value empty.
    $('inventory').replaceChildren(...(known.length ? known.flatMap(([k, v]) => [el('dt', {}, k), el('dd', {}, v)])
      : [el('dt', {}, 'Inventory'), el('dd', { className: 'muted' }, 'No values read: the device gave none.')]));
    $('inventory-updated').textContent = 'Read ' + Snmp.when(inv.last_updated);
  }

  function showAlerts(alerts) {
    $('device-alerts').replaceChildren(
      el('thead', {}, el('tr', {}, el('th', {}, 'When'), el('th', {}, 'Alert'), el('th', {}, 'Severity'), el('th', {}, 'State'))),
      el('tbody', {}, alerts.length ? alerts.slice(0, 10).map((a) => el('tr', {},
        el('td', { className: 'nowrap' }, Snmp.when(a.triggered_at)), el('td', { title: a.message }, a.name),
        el('td', {}, Snmp.severityBadge(a.severity)), el('td', {}, a.acknowledged ? 'acknowledged' : 'open')))
        : el('tr', {}, el('td', { colSpan: 4, className: 'muted' }, 'No alerts for this device'))));
  }

  async function load() {
    const base = '/api/snmp/devices/' + deviceId;
    await Dom.run($('device-refresh'), $('device-error'), async () => {
      const [device, ifaces, inventory, macs, alerts] = await Promise.all([
        Api.get(base), Api.get(base + '/interfaces'), Api.get(base + '/inventory'), Api.get(base + '/mac-table'),
        Api.get('/api/snmp/alerts/device/' + deviceId)]);
      showDevice(device.data);
      interfaces = ifaces.data;
      ifaceTable.setRows(interfaces);
      fillInterfaceChoice();
      showInventory(inventory.data);
      macTable.setRows(macs.data);
      showAlerts(alerts.alerts);
      await loadCharts();
    });
  }

  function settingsBody() {
    return {
      version: $('s-version').value,
      port: Number($('s-port').value) || 161,
      poll_interval: Number($('s-interval').value) || 300,
      enabled: $('s-enabled').checked,
      community: $('s-community').value,
      v3_user: $('s-v3-user').value,
      v3_auth_protocol: $('s-v3-auth').value,
      v3_auth_password: $('s-v3-auth-pass').value,
      v3_priv_protocol: $('s-v3-priv').value,
      v3_priv_password: $('s-v3-priv-pass').value,
      v3_security_level: $('s-v3-level').value,
    };
  }

  $('settings-form').addEventListener('input', () => { settingsChanged = true; });
  $('settings-form').addEventListener('change', () => { settingsChanged = true; });
  $('settings-form').addEventListener('submit', (event) => {
    event.preventDefault();
    Dom.clearError($('settings-error'));
    if (!Snmp.checkWholeNumbers([[$('s-port'), 'Port'], [$('s-interval'), 'Poll interval (s)']], $('settings-error'))) return;
    Dom.run($('save-settings'), $('settings-error'), async () => {
      const reply = await Api.post('/api/snmp/devices/' + deviceId + '/settings', settingsBody());
      Dom.toast(reply.message, 'success');
      $('test-result').textContent = '';
      const device = await Api.get('/api/snmp/devices/' + deviceId);
      showDevice(device.data);
    });
  });
  $('s-version').addEventListener('change', showVersionFields);
  $('test-button').addEventListener('click', () => {
    // The server tests the device as stored; a result for other values than the form shows
    // would mislead.
    if (settingsChanged) {
      $('test-result').textContent = 'Not tested: save your changes first, the test uses the saved settings.';
      $('test-result').className = 'status-warn small';
      return;
    }
    $('test-result').textContent = 'Testing…';
    $('test-result').className = 'muted small';
    Dom.run($('test-button'), $('settings-error'), async () => {
      const reply = await Api.post('/api/snmp/devices/' + deviceId + '/test', {}, { allowFailure: true });
      $('test-result').textContent = reply.success
        ? reply.message + ' (' + Number(reply.response_time_ms).toFixed(0) + ' ms)'
        : 'Failed: ' + (reply.message || reply.error);
      $('test-result').className = reply.success ? 'status-ok small' : 'status-error small';
    });
  });
  $('poll-mac').addEventListener('click', () => Dom.run($('poll-mac'), $('device-error'), async () => {
    const reply = await Api.post('/api/snmp/devices/' + deviceId + '/poll-mac-table');
    // A device that does not answer gives 0 as well, and either way the stored table is kept:
    // "polled successfully: 0 addresses" beside a table still full would mislead.
    if (Number(reply.count) > 0) Dom.toast(reply.message + ': ' + reply.count + ' addresses', 'success');
    else Dom.toast('No MAC addresses read: the device did not answer or its table is empty. The addresses stored before are kept.', 'warn');
    macTable.setRows((await Api.get('/api/snmp/devices/' + deviceId + '/mac-table')).data);
  }));
  $('poll-inventory').addEventListener('click', () => Dom.run($('poll-inventory'), $('device-error'), async () => {
    Dom.toast((await Api.post('/api/snmp/devices/' + deviceId + '/poll-inventory')).message, 'success');
  }));
  $('span').addEventListener('change', () => Dom.run(null, $('device-error'), loadCharts));
  $('traffic-interface').addEventListener('change', () => Dom.run(null, $('device-error'), loadTraffic));
  $('device-refresh').addEventListener('click', load);

  window.SnmpDeviceView = {
    async show(id, may) {
      deviceId = id;
      mayModify = may;
      $('settings-error').hidden = true;
      $('test-result').textContent = '';
      await load();
      $('device-title').focus();
    },
    hide() { deviceId = null; },
    reload() { return deviceId === null ? undefined : load(); },
    get mayModify() { return mayModify; },
  };
})();
