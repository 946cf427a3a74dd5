/*
 * Backup operations: choose devices (one by one, by group or by profile), choose the
 * configurations, start one backup session and follow it: a bar per device and overall,
 * the live log, and when a device is done its files and change summary (read from the
 * backup history). The session id is kept for the tab, so a reload picks the run up again.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const POLL_MS = 1000;
  const SESSION_KEY = 'velmora.backupSession';

  const pageError = document.getElementById('page-error');
  const refreshButton = document.getElementById('refresh-button');
  const pickGroup = document.getElementById('pick-group');
  const pickProfile = document.getElementById('pick-profile');
  const optRunning = document.getElementById('opt-running');
  const optStartup = document.getElementById('opt-startup');
  const summary = document.getElementById('selection-summary');
  const startButton = document.getElementById('start-button');
  const startError = document.getElementById('start-error');
  const progressPanel = document.getElementById('progress-panel');
  const sessionState = document.getElementById('session-state');
  const sessionIdText = document.getElementById('session-id');
  const overallBar = document.getElementById('overall-bar');
  const overallText = document.getElementById('overall-text');
  const logView = document.getElementById('log-view');

  let devices = [];               // from /api/network-devices
  const chosen = new Set();
  let groups = [];
  let profiles = [];
  let canModify = true;

  let session = null;             // { id, devices: [ids], lastLogId, poller, done }
  const results = new Map();      // device id -> history entry once done
  const lastError = new Map();    // device id -> its latest error from the log

  const deviceById = (id) => devices.find((d) => d.id === id);
  const nameOf = (id) => (deviceById(id) ? deviceById(id).name : 'device ' + id);

  function excluded(device) {
    try {
      const opts = JSON.parse(device.backup_options || '{}');
      return !!opts && opts.exclude_from_backup === true;
    } catch (e) {
      return false;
    }
  }

  // ---- the device picker -----------------------------------------------------------------

  function pickCell(device) {
    const box = el('input', {
      type: 'checkbox', checked: chosen.has(device.id), disabled: excluded(device),
      title: excluded(device) ? 'Excluded from backups in its settings' : 'Back up ' + device.name,
      'aria-label': 'Back up ' + device.name,
    });
    box.addEventListener('change', () => {
      if (box.checked) chosen.add(device.id); else chosen.delete(device.id);
      updateSummary();
    });
    return box;
  }

  const deviceTable = DataTable.create({
    table: document.getElementById('devices-table'),
    filter: document.getElementById('device-filter'),
    count: document.getElementById('device-count'),
    noun: 'devices',
    rowKey: 'name',
    rowClass: (d) => (excluded(d) ? 'row-excluded' : ''),
    empty: 'No devices in the inventory yet.',
    sort: { key: 'name', dir: 'asc' },
    columns: [
      { key: 'pick', label: '', sortable: false, filterable: false, render: pickCell },
      { key: 'name', label: 'Name', render: (d) => [el('strong', null, d.name), excluded(d) ? el('span', { className: 'muted small' }, ' (excluded)') : null] },
      { key: 'ip', label: 'Address', className: 'mono' },
      { key: 'device_type', label: 'Type' },
      { key: 'group', label: 'Group', value: (d) => groupNameOf(d.id) },
      { key: 'profile_names', label: 'Profiles', value: (d) => String(d.profile_names || '').split(',').join(', ') },
    ],
  });

  function groupNameOf(id) {
    const g = groups.find((x) => (x.devices || []).some((d) => d.id === id));
    return g ? g.name : '';
  }

  function updateSummary() {
    const ids = [...chosen].filter((id) => deviceById(id));
    const what = [optRunning.checked ? 'running' : null, optStartup.checked ? 'startup' : null].filter(Boolean);
    if (ids.length === 0) summary.textContent = 'No device chosen.';
    else summary.textContent = ids.length + ' device(s) chosen' + (what.length ? ', ' + what.join(' and ') + ' configuration' : ', no configuration chosen') + '.';
    const busy = session && !session.done;
    startButton.disabled = !canModify || ids.length === 0 || what.length === 0 || busy;
    startButton.title = !canModify ? 'Your role may only read' : busy ? 'A backup is running' : '';
  }

  function addMembers(ids) {
    for (const id of ids) {
      const d = deviceById(id);
      if (d && !excluded(d)) chosen.add(id);
    }
    deviceTable.refresh();
    updateSummary();
  }

  pickGroup.addEventListener('change', () => {
    const g = groups.find((x) => String(x.id) === pickGroup.value);
    if (g) addMembers((g.devices || []).map((d) => d.id));
    pickGroup.value = '';
  });
  pickProfile.addEventListener('change', async () => {
    const id = pickProfile.value;
    pickProfile.value = '';
    if (!id) return;
    await Dom.run(null, pageError, async () => {
      const detail = await Api.get('/api/backup-profiles/' + id);
      addMembers(detail.data.devices || []);
    });
  });
  document.getElementById('select-shown').addEventListener('click', () => addMembers(deviceTable.visibleRows.map((d) => d.id)));
  document.getElementById('select-none').addEventListener('click', () => { chosen.clear(); deviceTable.refresh(); updateSummary(); });
  optRunning.addEventListener('change', updateSummary);
  optStartup.addEventListener('change', updateSummary);

  async function loadDevices() {
    await Dom.run(refreshButton, pageError, async () => {
      const [list, groupList, profileList] = await Promise.all([
        Api.get('/api/network-devices'), Api.get('/api/device-groups'), Api.get('/api/backup-profiles')]);
      devices = list.data || [];
      groups = groupList.data || [];
      profiles = profileList.data || [];
      const details = await Promise.all(groups.map((g) => Api.get('/api/device-groups/' + g.id, { allowFailure: true })));
      details.forEach((d, i) => { groups[i].devices = d && d.success ? d.data.devices : []; });
      pickGroup.replaceChildren(el('option', { value: '' }, 'Add a group…'),
        ...groups.map((g) => el('option', { value: String(g.id) }, g.name + ' (' + (g.devices || []).length + ')')));
      pickProfile.replaceChildren(el('option', { value: '' }, 'Add a profile…'),
        ...profiles.map((p) => el('option', { value: String(p.id) }, p.name + ' (' + p.device_count + ')')));
      deviceTable.setRows(devices);
      updateSummary();
      document.dispatchEvent(new CustomEvent('backup-devices-loaded'));
    });
  }

  // ---- a running session -----------------------------------------------------------------

  function statusBadge(status) {
    const kind = { completed: 'badge-ok', failed: 'badge-error', running: 'badge-info', pending: 'badge-muted' }[status] || 'badge-muted';
    return el('span', { className: 'badge ' + kind }, status || 'waiting');
  }

  function barCell(row) {
    const bar = el('div', { className: 'progress-bar' + (row.status === 'completed' ? ' ok' : row.status === 'failed' ? ' error' : '') });
    bar.style.width = (row.status === 'failed' ? 100 : Math.max(0, Math.min(100, Number(row.progress) || 0))) + '%';
    return el('div', { className: 'progress', title: (row.progress || 0) + '%' }, bar);
  }

  function summaryBlock(text) {
    const pre = el('pre', { className: 'summary' });
    for (const line of String(text).split('\n')) {
      const cls = line.startsWith('+') ? 'added' : line.startsWith('-') ? 'removed' : null;
      pre.append(cls ? el('span', { className: cls }, line) : line, '\n');
    }
    return pre;
  }

  function fileLink(path, label) {
    if (!path || path === 'NULL') return null;
    return el('a', { href: '/api/download-backup?file=' + encodeURIComponent(path), download: path.split('/').pop(), target: '_blank' }, label);
  }

  // The section-by-section view of this backup against the device's previous one; a first
  // backup has nothing to compare with.
  function compareLink(entry) {
    if (!entry.id || !entry.runningConfigFile || entry.runningConfigFile === 'NULL' || /^Initial backup/.test(entry.changesMessage || '')) return null;
    return el('a', { href: '/backup_compare.html?backup=' + entry.id + '&device=' + encodeURIComponent(entry.deviceName || ''), className: 'compare-link' }, 'compare with previous');
  }

  function resultCell(row) {
    const entry = results.get(row.device_id);
    const message = row.status === 'failed' && lastError.has(row.device_id)
      ? lastError.get(row.device_id)
      : (row.message === 'NULL' ? '' : row.message || '');
    const parts = [el('div', { className: row.status === 'failed' ? 'status-error' : '' }, message)];
    if (entry === undefined) return parts;
    if (entry === null) {
      parts.push(el('div', { className: 'muted small' }, 'Files and changes are listed in Backup History.'));
      return parts;
    }
    // A failed backup kept no file and compared nothing: its reason above is all there is.
    if (entry.status !== 'SUCCESS' && entry.status !== 'PARTIAL') return parts;
    const links = [fileLink(entry.runningConfigFile, 'running-config'), fileLink(entry.startupConfigFile, 'startup-config'), compareLink(entry)].filter(Boolean);
    if (links.length) parts.push(el('div', { className: 'file-links' }, ...links));
    if (entry.changesMessage) parts.push(summaryBlock(entry.changesMessage));
    return parts;
  }

  const progressTable = DataTable.create({
    table: document.getElementById('progress-table'),
    noun: 'devices',
    rowKey: 'device_id',
    empty: 'Waiting for the backup thread…',
    sort: null,
    columns: [
      { key: 'name', label: 'Device', value: (r) => nameOf(r.device_id), render: (r) => el('strong', null, nameOf(r.device_id)) },
      { key: 'status', label: 'Status', render: (r) => statusBadge(r.status) },
      { key: 'bar', label: 'Progress', sortable: false, render: barCell },
      { key: 'result', label: 'Step / result', sortable: false, render: resultCell },
    ],
  });

  function appendLog(messages) {
    const atBottom = logView.scrollTop + logView.clientHeight >= logView.scrollHeight - 4;
    for (const m of messages) {
      if (m.level === 'error') lastError.set(m.device_id, m.message);
      logView.append(el('div', { className: 'entry level-' + m.level, dataset: { id: String(m.id) } },
        el('span', { className: 'time' }, m.timestamp), nameOf(m.device_id) + ' · ' + m.stage + ' · ' + m.message));
    }
    if (atBottom) logView.scrollTop = logView.scrollHeight;
  }

  // The newest history entry of each finished device, for its files and change summary.
  async function loadResults(rows) {
    const pending = rows.filter((r) => (r.status === 'completed' || r.status === 'failed') && !results.has(r.device_id));
    await Promise.all(pending.map(async (r) => {
      const device = deviceById(r.device_id);
      try {
        const reply = await Api.get('/api/backup-history?days=1&pageSize=20&device=' + encodeURIComponent(device ? device.name : ''));
        const entry = (reply.backups || []).find((b) => b.deviceId === r.device_id);
        results.set(r.device_id, entry || null);
      } catch (e) {
        results.set(r.device_id, null);
      }
    }));
  }

  function showStatus(status) {
    const rows = status.devices || [];
    const total = session.devices.length || status.total;
    const finished = (status.completed || 0) + (status.failed || 0);
    const pct = total ? Math.round((finished * 100 + rows.filter((r) => r.status === 'running').reduce((a, r) => a + (Number(r.progress) || 0), 0)) / total) : 0;
    overallBar.style.width = Math.min(100, pct) + '%';
    overallBar.className = 'progress-bar' + (session.done ? (status.failed ? ' warn' : ' ok') : '');
    overallText.textContent = finished + ' of ' + total + ' done · ' + (status.completed || 0) + ' completed · ' + (status.failed || 0) + ' failed';
    sessionState.textContent = session.done ? (status.failed ? 'finished with failures' : 'finished') : status.is_starting ? 'starting' : 'running';
    sessionState.className = 'badge ' + (session.done ? (status.failed ? 'badge-warn' : 'badge-ok') : 'badge-info');
    progressTable.setRows(rows);
  }

  function poll(followed) {
    return Widgets.pollProgress({
      interval: POLL_MS,
      read: () => Promise.all([
        Api.get('/api/backup/status/' + encodeURIComponent(followed.id)),
        Api.get('/api/backup/log/' + encodeURIComponent(followed.id) + '?since=' + followed.lastLogId),
      ]),
      async show([status, log]) {
        if (!status.db_busy) {
          followed.done = status.total > 0 && !status.is_running;
          if (log.messages && log.messages.length) {
            appendLog(log.messages);
            followed.lastLogId = log.messages[log.messages.length - 1].id;
          }
          if (followed.done) await loadResults(status.devices || []);
          showStatus(status);
        }
        Dom.clearError(pageError);
        if (followed.done) {
          updateSummary();
          document.body.dataset.backupState = 'done';
        }
      },
      done: () => followed.done,
      failed: (err) => Dom.showError(pageError, 'Progress could not be read: ' + Dom.messageOf(err)),
    });
  }

  function follow(id, deviceIds) {
    if (session && session.poller) session.poller.stop();
    session = { id, devices: deviceIds, lastLogId: 0, poller: null, done: false };
    results.clear();
    lastError.clear();
    logView.replaceChildren();
    progressTable.setRows([]);
    progressPanel.hidden = false;
    sessionIdText.textContent = id;
    document.body.dataset.backupState = 'running';
    try { sessionStorage.setItem(SESSION_KEY, JSON.stringify({ id, devices: deviceIds })); } catch (e) { /* private mode */ }
    updateSummary();
    session.poller = poll(session);
  }

  startButton.addEventListener('click', async () => {
    const ids = devices.filter((d) => chosen.has(d.id)).map((d) => d.id);
    const reply = await Dom.run(startButton, startError, () => Api.post('/api/backup/start-orv', {
      device_ids: ids,
      options: { running_config: optRunning.checked, startup_config: optStartup.checked },
    }));
    if (!reply) return;
    Dom.toast('Backup of ' + reply.device_count + ' device(s) started', 'ok');
    follow(reply.backup_id, ids);
  });

  refreshButton.addEventListener('click', loadDevices);
  (async () => {
    canModify = await Api.mayModify();
    await loadDevices();
    try {
      const saved = JSON.parse(sessionStorage.getItem(SESSION_KEY) || 'null');
      if (saved && saved.id) follow(saved.id, saved.devices || []);
    } catch (e) { /* nothing to resume */ }
  })().finally(Dom.markReady);

  window.BackupOperations = { deviceById, nameOf, get devices() { return devices; }, reload: loadDevices };
})();
