/*
 * The monitored devices (/api/snmp/devices) with their counts (/api/snmp/stats), the
 * poller's state and the busiest devices and interfaces (/api/snmp/all-interfaces). Search
 * and filters work on the loaded list; a device opens in the device view of this page
 * (address "#device=<id>", so a reload keeps it open).
 */
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const el = Dom.el;
  let devices = [];
  let mayModify = true;

  const table = DataTable.create({
    table: $('devices-table'),
    filter: $('device-filter'),
    count: $('device-count'),
    noun: 'devices',
    rowKey: 'id',
    columns: [
      { key: 'name', label: 'Name', render: (d) => el('button', { type: 'button', className: 'btn-link', onclick: () => open(d.id) }, d.name || d.ip) },
      { key: 'ip', label: 'Address' },
      { key: 'status', label: 'Status', render: (d) => Snmp.statusBadge(d.status), className: 'status-cell' },
      { key: 'vendor', label: 'Vendor' },
      { key: 'cpu_usage', label: 'CPU', type: 'number', value: (d) => (d.cpu_usage >= 0 ? d.cpu_usage : ''), render: (d) => Snmp.percent(d.cpu_usage) },
      { key: 'memory', label: 'Memory', type: 'number', value: (d) => Snmp.memoryPercent(d), render: (d) => { const p = Snmp.memoryPercent(d); return p === null ? '–' : p + ' %'; } },
      { key: 'sys_uptime', label: 'Uptime', type: 'number', value: (d) => Snmp.uptimeDays(d.sys_uptime), render: (d) => d.sys_uptime || '–' },
      { key: 'last_poll', label: 'Last poll', render: (d) => Snmp.when(d.last_poll) },
      { key: 'snmp_version', label: 'SNMP', render: (d) => (d.snmp_enabled ? d.snmp_version : 'off') },
      { key: 'sys_descr', label: 'Description', render: (d) => el('span', { className: 'muted small', title: d.sys_descr }, (d.sys_descr || '').slice(0, 60)) },
    ],
    sort: { key: 'name', dir: 'asc' },
    empty: 'No monitored devices. Devices of the inventory appear here once they are synchronised.',
  });

  function applyFilters() {
    const status = $('status-filter').value;
    const vendor = $('vendor-filter').value;
    const enabledOnly = $('enabled-filter').checked;
    table.setRows(devices.filter((d) => {
      const s = String(d.status || 'unknown').toLowerCase();
      if (status && s !== status) return false;
      if (vendor && d.vendor !== vendor) return false;
      if (enabledOnly && !(d.snmp_enabled && d.snmp_version !== 'none')) return false;
      return true;
    }));
  }

  function fillVendors() {
    const select = $('vendor-filter');
    const chosen = select.value;
    const vendors = [...new Set(devices.map((d) => d.vendor).filter(Boolean))].sort();
    select.replaceChildren(el('option', { value: '' }, 'All'), ...vendors.map((v) => el('option', { value: v }, v)));
    if (vendors.includes(chosen)) select.value = chosen;
  }

  function showStats(stats) {
    $('stat-total').textContent = stats.total_devices;
    $('stat-online').textContent = stats.online;
    $('stat-offline').textContent = stats.offline;
    // The offline count takes in the devices not polled yet: say how many of them there are,
    // rather than call a device that was never asked "not answering".
    const notPolled = devices.filter((d) => d.snmp_enabled && !['online', 'offline', 'error'].includes(String(d.status || '').trim().toLowerCase())).length;
    $('stat-offline-hint').textContent = notPolled > 0 && notPolled <= stats.offline
      ? (stats.offline - notPolled) + ' not answering, ' + notPolled + ' not polled yet' : 'not answering';
    $('stat-errors').textContent = stats.errors;
    $('stat-alerts').textContent = stats.active_alerts;
    const p = stats.poller;
    $('poller-line').textContent = p
      ? 'Poller: ' + ({ psRunning: 'running', psStopped: 'stopped', psPaused: 'paused' }[p.state] || p.state) +
        ' · every ' + Math.round(p.poll_interval_ms / 1000) + ' s' + (p.last_poll_time ? ' · last cycle ' + Snmp.when(p.last_poll_time) : '')
      : 'Poller: not running in this dashboard.';
  }

  function showTop(doc) {
    const top = $('top-devices');
    top.replaceChildren(el('thead', {}, el('tr', {}, el('th', {}, 'Device'), el('th', { className: 'num' }, 'Traffic'), el('th', { className: 'num' }, 'Peak use'))),
      el('tbody', {}, doc.topBandwidth.length ? doc.topBandwidth.map((d) => el('tr', {},
        el('td', {}, el('button', { type: 'button', className: 'btn-link', onclick: () => open(d.deviceId) }, d.name)),
        el('td', { className: 'num' }, Snmp.bps(d.bandwidth)),
        el('td', { className: 'num' }, Number(d.maxUtilization).toFixed(1) + ' %'))) : el('tr', {}, el('td', { colSpan: 3, className: 'muted' }, 'No devices'))));
    const ifs = $('top-interfaces');
    ifs.replaceChildren(el('thead', {}, el('tr', {}, el('th', {}, 'Device'), el('th', {}, 'Interface'), el('th', { className: 'num' }, 'In'), el('th', { className: 'num' }, 'Out'), el('th', { className: 'num' }, 'Use'))),
      el('tbody', {}, doc.topUplinks.length ? doc.topUplinks.map((i) => el('tr', {},
        el('td', {}, i.deviceName), el('td', {}, i.interfaceName || '–'),
        el('td', { className: 'num' }, Snmp.bps(i.inRate)), el('td', { className: 'num' }, Snmp.bps(i.outRate)),
        el('td', { className: 'num' }, Number(i.utilization).toFixed(1) + ' %'))) : el('tr', {}, el('td', { colSpan: 5, className: 'muted' }, 'No traffic measured yet'))));
  }

  async function load() {
    await Dom.run($('refresh-button'), $('load-error'), async () => {
      const [list, stats, overview] = await Promise.all([
        Api.get('/api/snmp/devices'), Api.get('/api/snmp/stats'), Api.get('/api/snmp/all-interfaces')]);
      devices = list.data;
      fillVendors();
      applyFilters();
      showStats(stats.data);
      showTop(overview);
    });
  }

  function open(id) {
    window.location.hash = 'device=' + id;
  }

  function route() {
    const m = /^#device=(\d+)$/.exec(window.location.hash);
    const inDevice = !!m;
    $('list-view').hidden = inDevice;
    $('device-view').hidden = !inDevice;
    if (inDevice) return window.SnmpDeviceView.show(Number(m[1]), mayModify);
    window.SnmpDeviceView.hide();
    return load();
  }

  $('refresh-button').addEventListener('click', () => (window.location.hash ? window.SnmpDeviceView.reload() : load()));
  for (const id of ['status-filter', 'vendor-filter', 'enabled-filter']) $(id).addEventListener('change', applyFilters);
  $('back-button').addEventListener('click', () => {
    history.pushState(null, '', window.location.pathname);
    route();
    $('device-filter').focus();
  });
  window.addEventListener('hashchange', route);

  $('poll-all-button').addEventListener('click', () => Dom.run($('poll-all-button'), $('load-error'), async () => {
    const reply = await Api.post('/api/snmp/poll', { device_id: 0 });
    Dom.toast(reply.message, 'success');
  }));
  $('sync-button').addEventListener('click', () => Dom.run($('sync-button'), $('load-error'), async () => {
    const reply = await Api.post('/api/snmp/sync-all');
    Dom.toast('Synchronised: ' + reply.snmp_db + ' monitored of ' + reply.switches_db + ' inventory devices', 'success');
    await load();
  }));

  (async () => {
    mayModify = await Snmp.applyRole();
    await route();
    Dom.markReady();
  })();
})();
