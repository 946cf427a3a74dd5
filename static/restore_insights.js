/*
 * Restore insights for a chosen span (/api/restore-insights): figures, restores per period,
 * running versus startup, the hours restores happen at, the most restored devices and the
 * latest restores with their errors. Read-only for every role; span kept in ?days=.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const span = $('span');
  const loadError = $('load-error');
  const refreshButton = $('refresh-button');

  const fromAddress = new URLSearchParams(window.location.search).get('days');
  if (fromAddress && [...span.options].some((o) => o.value === fromAddress)) span.value = fromAddress;

  const charts = {};
  const shown = (v) => (v === 'NULL' || v === null || v === undefined ? '' : String(v));

  const devicesTable = DataTable.create({
    table: $('devices-table'),
    noun: 'devices',
    empty: 'No restores in this span',
    sort: { key: 'total', dir: 'desc' },
    columns: [
      { key: 'name', label: 'Device', value: (r) => shown(r.name) },
      { key: 'total', label: 'Restores', type: 'number' },
      { key: 'success', label: 'Successful', type: 'number' },
      { key: 'failed', label: 'Failed', type: 'number', render: (r) => (r.failed ? el('span', { className: 'status-error' }, String(r.failed)) : '0') },
    ],
  });

  const recentTable = DataTable.create({
    table: $('recent-table'),
    noun: 'restores',
    rowKey: 'id',
    empty: 'No restores in this span',
    sort: { key: 'restore_timestamp', dir: 'desc' },
    columns: [
      { key: 'restore_timestamp', label: 'When', className: 'nowrap' },
      { key: 'device_name', label: 'Device', value: (r) => shown(r.device_name) },
      { key: 'device_ip', label: 'Address', value: (r) => shown(r.device_ip) },
      { key: 'restore_target', label: 'Target' },
      {
        key: 'status', label: 'Status',
        render: (r) => el('span', { className: 'badge ' + (r.status === 'SUCCESS' ? 'badge-ok' : 'badge-error') }, r.status === 'SUCCESS' ? 'success' : String(r.status).toLowerCase()),
      },
      { key: 'performed_by', label: 'By', value: (r) => shown(r.performed_by) },
      { key: 'error_message', label: 'Error', value: (r) => shown(r.error_message), render: (r) => el('span', { className: 'error-text' }, shown(r.error_message)) },
    ],
  });

  function draw(name, fn, canvasId, data) {
    if (charts[name]) charts[name].update(data);
    else charts[name] = fn($(canvasId), data);
  }

  function show(doc) {
    const s = doc.summary;
    $('stat-total').textContent = s.total;
    $('stat-success').textContent = s.success;
    $('stat-failed').textContent = s.failed;
    $('stat-rate').textContent = s.total ? (s.success / s.total * 100).toFixed(1) + '%' : '–';
    draw('history', Charts.bar, 'history-chart', {
      labels: doc.history.labels, stacked: true,
      series: [{ label: 'Successful', data: doc.history.success, color: 'ok' }, { label: 'Failed', data: doc.history.failed, color: 'error' }],
    });
    draw('target', Charts.doughnut, 'target-chart', {
      labels: ['Running', 'Startup'], data: [doc.targetDistribution.running, doc.targetDistribution.startup], colors: ['info', 'warn'],
    });
    draw('hourly', Charts.bar, 'hourly-chart', {
      labels: doc.hourlyDistribution.map((_, h) => String(h).padStart(2, '0')),
      series: [{ label: 'Restores', data: doc.hourlyDistribution, color: 'info' }],
    });
    devicesTable.setRows(doc.deviceActivity.map((d, i) => Object.assign({ _key: i }, d)));
    recentTable.setRows(doc.recentRestores);
  }

  async function load() {
    await Dom.run(refreshButton, loadError, async () => show(await Api.get('/api/restore-insights?days=' + encodeURIComponent(span.value))));
    Dom.markReady();
  }

  span.addEventListener('change', () => {
    const url = new URL(window.location.href);
    url.searchParams.set('days', span.value);
    window.history.replaceState(null, '', url);
    load();
  });
  refreshButton.addEventListener('click', load);
  load();
})();
