/*
 * Backup compliance (/api/backup-compliance): figures over all devices, a chart of the
 * verdicts, and one server page of devices in name order with their counts, success rate,
 * last backup and the reason of their verdict. The span, page and page size are kept in the
 * address. A device's history opens from its row. Read-only for every role.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const span = $('span');
  const pageSizeSelect = $('page-size');
  const loadError = $('load-error');
  const refreshButton = $('refresh-button');
  const prevButton = $('prev-page');
  const nextButton = $('next-page');

  const state = { days: '7', page: 1, pageSize: '50' };
  let totalPages = 0;
  let chart = null;

  const q = new URLSearchParams(window.location.search);
  const pick = (select, value) => (value !== null && [...select.options].some((o) => o.value === value) ? value : null);
  state.days = pick(span, q.get('days')) || state.days;
  state.pageSize = pick(pageSizeSelect, q.get('pageSize')) || state.pageSize;
  state.page = Math.max(1, parseInt(q.get('page'), 10) || 1);
  span.value = state.days;
  pageSizeSelect.value = state.pageSize;

  const table = DataTable.create({
    table: $('devices-table'),
    filter: $('device-filter'),
    count: $('device-count'),
    noun: 'devices on this page',
    empty: 'No devices take part in backups',
    columns: [
      {
        key: 'name', label: 'Device',
        render: (d) => [el('div', null, el('a', { href: '/backup_history.html?days=' + state.days + '&device=' + encodeURIComponent(d.name), title: 'Backup history of ' + d.name }, d.name)),
          el('div', { className: 'device-ip' }, d.ip)],
      },
      {
        key: 'totalCount', label: 'Backups', type: 'number', className: 'num',
        render: (d) => [el('div', null, String(d.totalCount)),
          d.failedCount ? el('div', { className: 'status-error small' }, d.failedCount + ' failed') : null],
      },
      {
        key: 'successRate', label: 'Success rate', type: 'number',
        render: (d) => (d.totalCount ? [el('span', { className: 'rate-bar' + (d.successRate < 70 ? ' low' : '') }, el('span', { style: 'width:' + d.successRate + '%' })),
          d.successRate.toFixed(1) + '%'] : el('span', { className: 'muted' }, '–')),
      },
      {
        key: 'complianceReason', label: 'Verdict', value: (d) => (d.isCompliant ? '0' : '1') + d.complianceReason,
        render: (d) => [d.isCompliant ? el('span', { className: 'reason-ok' }, '✓ ' + d.complianceReason)
          : el('span', { className: 'reason-bad' }, '✗ ' + d.complianceReason),
        el('div', { className: 'device-ip' }, d.lastBackup === '-' ? 'no backup in the span' : 'last backup ' + d.lastBackup)],
      },
    ],
  });

  function show(doc) {
    $('stat-total').textContent = doc.totalDevices;
    $('stat-compliant').textContent = doc.compliantCount;
    $('stat-noncompliant').textContent = doc.nonCompliantCount;
    $('stat-rate').textContent = doc.totalDevices ? doc.complianceRate.toFixed(1) + '%' : '–';
    const data = { labels: ['Compliant', 'Not compliant'], data: [doc.compliantCount, doc.nonCompliantCount], colors: ['ok', 'warn'] };
    if (chart) chart.update(data); else chart = Charts.doughnut($('compliance-chart'), data);
    table.setRows(doc.devices.map((d) => Object.assign({ _key: d.id }, d)));
    totalPages = doc.totalPages;
    $('page-info').textContent = doc.total ? 'Page ' + doc.page + ' of ' + doc.totalPages : '';
    prevButton.disabled = state.page <= 1;
    nextButton.disabled = state.page >= totalPages;
  }

  async function load() {
    const url = new URL(window.location.href);
    url.search = '';
    if (state.days !== '7') url.searchParams.set('days', state.days);
    if (state.page > 1) url.searchParams.set('page', String(state.page));
    if (state.pageSize !== '50') url.searchParams.set('pageSize', state.pageSize);
    window.history.replaceState(null, '', url);
    const query = new URLSearchParams({ days: state.days, page: String(state.page), pageSize: state.pageSize });
    await Dom.run(refreshButton, loadError, async () => show(await Api.get('/api/backup-compliance?' + query)));
    Dom.markReady();
  }

  span.addEventListener('change', () => { state.days = span.value; state.page = 1; load(); });
  pageSizeSelect.addEventListener('change', () => { state.pageSize = pageSizeSelect.value; state.page = 1; load(); });
  refreshButton.addEventListener('click', load);
  prevButton.addEventListener('click', () => { if (state.page > 1) { state.page -= 1; load(); } });
  nextButton.addEventListener('click', () => { if (state.page < totalPages) { state.page += 1; load(); } });
  load();
})();
