/*
 * The page a user lands on after signing in: the backup figures of /api/dashboard for the
 * chosen span, as numbers, charts and two short lists. Read-only for every role. The span
 * is kept in the address (?days=) so a reload or a bookmark shows the same span.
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
  const changesTable = DataTable.create({
    table: $('changes-table'),
    noun: 'devices',
    empty: 'No configuration changes in this span',
    sort: { key: 'count', dir: 'desc' },
    columns: [
      { key: 'device', label: 'Device' },
      { key: 'count', label: 'Changes', type: 'number', className: 'num' },
    ],
  });
  const recentTable = DataTable.create({
    table: $('recent-table'),
    noun: 'changes',
    empty: 'No configuration changes in this span',
    sort: { key: 'timestamp', dir: 'desc' },
    columns: [
      { key: 'timestamp', label: 'When', className: 'nowrap' },
      { key: 'device', label: 'Device' },
    ],
  });

  function text(value) {
    return value === undefined || value === null || value === 'None' || value === 'NULL' ? '–' : String(value);
  }

  // Changes per day from the timeline (oldest first), every day of the span shown.
  function changesPerDay(timeline, days) {
    const counts = new Map();
    for (const t of timeline) {
      const day = String(t.timestamp).slice(0, 10);
      counts.set(day, (counts.get(day) || 0) + 1);
    }
    const labels = [];
    const today = new Date();
    const n = Math.max(1, Math.min(Math.ceil(days), 90));
    for (let i = n - 1; i >= 0; i--) {
      const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
      labels.push(d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'));
    }
    return { labels: labels.map((l) => l.slice(5)), data: labels.map((l) => counts.get(l) || 0) };
  }

  function show(doc) {
    const ok = doc.statusCounts.success;
    const failed = doc.statusCounts.failed;
    $('stat-devices').textContent = doc.stats.totalDevices;
    $('stat-success').textContent = ok;
    $('stat-failed').textContent = failed;
    $('stat-rate').textContent = ok + failed ? (ok / (ok + failed) * 100).toFixed(1) + '%' : '–';
    $('fact-last-backup').textContent = text(doc.stats.lastBackupTime);
    $('fact-last-failure').textContent = text(doc.stats.lastFailureDevice);
    $('fact-last-change').textContent = text(doc.stats.lastChangeDevice);

    const perDay = changesPerDay(doc.timeline, Number(span.value));
    const draw = (name, fn, canvasId, data) => {
      if (charts[name]) charts[name].update(data);
      else charts[name] = fn($(canvasId), data);
    };
    draw('timeline', Charts.bar, 'timeline-chart', { labels: perDay.labels, series: [{ label: 'Changes', data: perDay.data, color: 'info' }] });
    draw('perDevice', Charts.bar, 'per-device-chart', {
      labels: doc.backupsPerDevice.map((d) => d.device), horizontal: true,
      series: [{ label: 'Successful backups', data: doc.backupsPerDevice.map((d) => d.count), color: 'ok' }],
    });
    draw('failures', Charts.bar, 'failures-chart', {
      labels: doc.backupFailures.map((d) => d.device), horizontal: true,
      series: [{ label: 'Failed backups', data: doc.backupFailures.map((d) => d.count), color: 'error' }],
    });
    draw('types', Charts.doughnut, 'types-chart', { labels: doc.deviceTypes.map((t) => t.type), data: doc.deviceTypes.map((t) => t.count) });
    // An empty chart is replaced by a line that says so, not left as bare axes or a blank box.
    for (const [name, rows] of [['per-device', doc.backupsPerDevice], ['failures', doc.backupFailures], ['types', doc.deviceTypes]]) {
      const empty = !rows.some((r) => Number(r.count) > 0);
      $(name + '-empty').hidden = !empty;
      $(name + '-chart').parentElement.hidden = empty;
    }

    changesTable.setRows(doc.configChanges);
    recentTable.setRows(doc.timeline.slice(-50));
  }

  async function load() {
    await Dom.run(refreshButton, loadError, async () => {
      const doc = await Api.get('/api/dashboard?days=' + encodeURIComponent(span.value));
      show(doc);
    });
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
