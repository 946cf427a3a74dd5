/*
 * Backup reports for a chosen span (/api/reports): summary figures, successes and failures
 * per period, daily coverage of the inventory, kinds of change, and a sortable table of
 * devices with their success rate against the 70% compliance rule. Read-only for every role;
 * the span is kept in the address (?days=).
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
  const rate = (r) => (r.total ? r.success / r.total * 100 : null);

  const devicesTable = DataTable.create({
    table: $('devices-table'),
    filter: $('device-filter'),
    count: $('device-count'),
    noun: 'devices',
    empty: 'No devices take part in backups',
    sort: { key: 'name', dir: 'asc' },
    columns: [
      { key: 'name', label: 'Device' },
      { key: 'total', label: 'Backups', type: 'number', className: 'num' },
      { key: 'success', label: 'Successful', type: 'number', className: 'num' },
      { key: 'failed', label: 'Failed', type: 'number', className: 'num', render: (r) => (r.failed ? el('span', { className: 'status-error' }, String(r.failed)) : '0') },
      {
        key: 'rate', label: 'Success rate', type: 'number', value: rate,
        render: (r) => {
          const v = rate(r);
          if (v === null) return el('span', { className: 'muted' }, 'no backups');
          return [el('span', { className: 'rate-bar' + (v < 70 ? ' low' : '') }, el('span', { style: 'width:' + v + '%' })), v.toFixed(1) + '%'];
        },
      },
      {
        key: 'compliant', label: 'Compliant', value: (r) => { const v = rate(r); return v !== null && v >= 70; },
        render: (r) => { const v = rate(r); return v !== null && v >= 70 ? el('span', { className: 'badge badge-ok' }, 'yes') : el('span', { className: 'badge badge-warn' }, 'no'); },
      },
    ],
  });

  function draw(name, fn, canvasId, data) {
    if (charts[name]) charts[name].update(data);
    else charts[name] = fn($(canvasId), data);
  }

  function show(doc) {
    $('stat-total').textContent = doc.summary.total;
    $('stat-success').textContent = doc.summary.success;
    $('stat-failed').textContent = doc.summary.failed;
    $('stat-compliant').textContent = doc.compliance.compliant;
    $('stat-noncompliant').textContent = doc.compliance.nonCompliant;

    draw('history', Charts.bar, 'history-chart', {
      labels: doc.history.labels, stacked: true,
      series: [{ label: 'Successful', data: doc.history.success, color: 'ok' }, { label: 'Failed', data: doc.history.failed, color: 'error' }],
    });
    draw('coverage', Charts.line, 'coverage-chart', {
      labels: doc.backupCoverage.map((c) => c.date), max: 100, unit: '%', fill: true,
      series: [{ label: 'Coverage', data: doc.backupCoverage.map((c) => Math.round(c.coverage * 10) / 10), color: 'info' }],
    });
    $('coverage-note').hidden = doc.backupCoverage.length > 0;
    draw('changes', Charts.doughnut, 'changes-chart', { labels: doc.configChanges.map((c) => c.type), data: doc.configChanges.map((c) => c.count) });
    $('changes-note').hidden = doc.configChanges.length > 0;
    devicesTable.setRows(doc.deviceStatus.map((d, i) => Object.assign({ _key: i }, d)));
  }

  async function load() {
    await Dom.run(refreshButton, loadError, async () => show(await Api.get('/api/reports?days=' + encodeURIComponent(span.value))));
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
