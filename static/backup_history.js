/*
 * Backup history (/api/backup-history): one server page of backups at a time, newest first,
 * narrowed by span, device and outcome, all kept in the address (?days=&device=&status=&page=
 * &pageSize=). Each row offers the files for download, the comparison with the device's
 * previous backup (backup_compare.html) and a restore from it (the restore panel of Backup
 * Operations, opened with ?device=&backup=). A failed backup is marked and says why.
 * Viewers see everything; the restore buttons are disabled for them.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const $ = (id) => document.getElementById(id);
  const span = $('span');
  const deviceFilter = $('device-filter');
  const statusFilter = $('status-filter');
  const pageSizeSelect = $('page-size');
  const loadError = $('load-error');
  const refreshButton = $('refresh-button');
  const prevButton = $('prev-page');
  const nextButton = $('next-page');
  const tbody = document.querySelector('#history-table tbody');

  const state = { days: '7', device: '', status: '', page: 1, pageSize: '50' };
  let totalPages = 0;
  let canModify = false;

  function readAddress() {
    const q = new URLSearchParams(window.location.search);
    const pick = (select, value) => (value !== null && [...select.options].some((o) => o.value === value) ? value : null);
    state.days = pick(span, q.get('days')) || state.days;
    state.status = pick(statusFilter, q.get('status')) || '';
    state.pageSize = pick(pageSizeSelect, q.get('pageSize')) || state.pageSize;
    state.device = q.get('device') || '';
    state.page = Math.max(1, parseInt(q.get('page'), 10) || 1);
    span.value = state.days;
    statusFilter.value = state.status;
    pageSizeSelect.value = state.pageSize;
    deviceFilter.value = state.device;
  }

  function writeAddress() {
    const url = new URL(window.location.href);
    url.search = '';
    if (state.days !== '7') url.searchParams.set('days', state.days);
    if (state.device) url.searchParams.set('device', state.device);
    if (state.status) url.searchParams.set('status', state.status);
    if (state.page > 1) url.searchParams.set('page', String(state.page));
    if (state.pageSize !== '50') url.searchParams.set('pageSize', state.pageSize);
    window.history.replaceState(null, '', url);
  }

  const named = (path) => !!path && path !== 'NULL';
  const succeeded = (b) => b.status === 'SUCCESS' || b.status === 'PARTIAL';

  function outcomeCell(b) {
    const ok = succeeded(b);
    const badge = el('span', { className: 'badge ' + (b.status === 'SUCCESS' ? 'badge-ok' : ok ? 'badge-warn' : 'badge-error') }, b.status);
    const parts = [badge, el('div', { className: 'type' }, b.backupType + (b.fileSize !== '-' ? ' · ' + b.fileSize : ''))];
    if (ok && !b.filesExist) parts.push(el('div', { className: 'files-missing' }, 'Files missing on disk'));
    return parts;
  }

  function changesCell(b) {
    if (!succeeded(b)) {
      return el('div', { className: 'reason' }, b.failureReason || 'No reason was recorded for this failure.');
    }
    const message = b.changesMessage || '';
    const lines = message.split('\n');
    if (!b.hasChanges || lines.length === 1) {
      return el('div', { className: 'changes' + (b.hasChanges ? '' : ' muted') }, message);
    }
    const pre = el('pre');
    for (const line of lines.slice(1).filter((l) => l !== '')) {
      const cls = line.startsWith('+') ? 'added' : line.startsWith('-') ? 'removed' : null;
      pre.append(cls ? el('span', { className: cls }, line) : line, '\n');
    }
    return el('details', { className: 'changes' }, el('summary', null, lines[0]), pre);
  }

  function fileLink(path, label) {
    if (!named(path)) return null;
    return el('a', { href: '/api/download-backup?file=' + encodeURIComponent(path), download: path.split('/').pop() }, label);
  }

  function actionsCell(b) {
    const links = [fileLink(b.runningConfigFile, 'running-config'), fileLink(b.startupConfigFile, 'startup-config')];
    const restorable = succeeded(b) && b.filesExist && (named(b.runningConfigFile) || named(b.startupConfigFile));
    if (succeeded(b) && named(b.runningConfigFile) && !/^Initial backup/.test(b.changesMessage)) {
      links.push(el('a', {
        className: 'compare-link',
        href: '/backup_compare.html?backup=' + b.id + '&device=' + encodeURIComponent(b.deviceName),
        title: 'Compare with the previous backup of ' + b.deviceName,
      }, 'compare'));
    }
    if (restorable) {
      const target = '/backup_operations.html?device=' + b.deviceId + '&backup=' + b.id;
      links.push(el('button', {
        type: 'button',
        className: 'btn-small restore-button',
        disabled: !canModify,
        title: canModify ? 'Open the restore panel with this backup chosen' : 'Viewers cannot restore',
        onclick: () => { window.location.href = target; },
      }, 'Restore'));
    }
    return el('div', { className: 'row-actions' }, ...links.filter(Boolean));
  }

  function row(b) {
    return el('tr', { className: succeeded(b) ? '' : 'failed', dataset: { id: String(b.id) } },
      el('td', null, el('div', { className: 'device-name' }, b.deviceName), el('div', { className: 'device-ip' }, b.deviceIp),
        el('div', { className: 'nowrap time' }, b.timestamp)),
      el('td', null, ...outcomeCell(b)),
      el('td', null, changesCell(b)),
      el('td', null, actionsCell(b)));
  }

  function show(doc) {
    $('stat-total').textContent = doc.total;
    $('stat-success').textContent = doc.successCount;
    $('stat-failed').textContent = doc.failedCount;
    totalPages = doc.totalPages;
    if (doc.backups.length === 0) {
      const text = doc.total > 0 ? 'No backups on this page.' : 'No backups match this span and filter.';
      tbody.replaceChildren(el('tr', null, el('td', { colSpan: 4, className: 'muted' }, text)));
    } else {
      tbody.replaceChildren(...doc.backups.map(row));
    }
    $('page-info').textContent = doc.total ? 'Page ' + doc.page + ' of ' + doc.totalPages + ' · ' + doc.total + (doc.total === 1 ? ' backup' : ' backups') : '';
    prevButton.disabled = state.page <= 1;
    nextButton.disabled = state.page >= totalPages;
  }

  async function load() {
    writeAddress();
    const q = new URLSearchParams({ days: state.days, page: String(state.page), pageSize: state.pageSize });
    if (state.device) q.set('device', state.device);
    if (state.status) q.set('status', state.status);
    await Dom.run(refreshButton, loadError, async () => show(await Api.get('/api/backup-history?' + q)));
    Dom.markReady();
  }

  async function loadDeviceNames() {
    try {
      const reply = await Api.get('/api/network-devices');
      const names = [...new Set((reply.data || []).map((d) => d.name))].sort();
      $('device-names').replaceChildren(...names.map((n) => el('option', { value: n })));
    } catch (e) {
      // The name list only helps typing; the filter works without it.
    }
  }

  $('filters').addEventListener('submit', (event) => {
    event.preventDefault();
    state.device = deviceFilter.value.trim();
    state.status = statusFilter.value;
    state.pageSize = pageSizeSelect.value;
    state.page = 1;
    load();
  });
  for (const select of [statusFilter, pageSizeSelect]) select.addEventListener('change', () => $('filters').requestSubmit());
  span.addEventListener('change', () => { state.days = span.value; state.page = 1; load(); });
  refreshButton.addEventListener('click', load);
  prevButton.addEventListener('click', () => { if (state.page > 1) { state.page -= 1; load(); } });
  nextButton.addEventListener('click', () => { if (state.page < totalPages) { state.page += 1; load(); } });

  readAddress();
  (async () => {
    canModify = await Api.mayModify();
    $('role-note').hidden = canModify;
    loadDeviceNames();
    load();
  })();
})();
