/*
 * Restore and compare on the Backup Operations page: choose a device and one of its
 * stored backups (from the backup history), a target, and what to send (the whole file,
 * chosen sections of it, or typed commands); compare the stored file with what the device
 * runs now, or restore it after a confirmation and follow the restore to its end.
 */
(function () {
  'use strict';

  const el = Dom.el;
  const POLL_MS = 1000;
  const $ = (id) => document.getElementById(id);

  const errorBox = $('restore-error');
  const deviceSelect = $('restore-device');
  const backupSelect = $('restore-backup');
  const downloadLink = $('restore-download');
  const sectionsBox = $('sections-box');
  const sectionFilter = $('section-filter');
  const sectionList = $('section-list');
  const sectionCount = $('section-count');
  const customBox = $('custom-box');
  const customText = $('custom-commands');
  const compareButton = $('compare-button');
  const restoreButton = $('restore-button');
  const progressBox = $('restore-progress');
  const bar = $('restore-bar');
  const stateBadge = $('restore-state');
  const messageLine = $('restore-message');
  const compareResult = $('compare-result');
  const dialog = $('restore-dialog');
  const question = $('restore-question');
  const dialogError = $('restore-dialog-error');
  const confirmButton = $('restore-confirm');

  let backups = [];          // history entries of the chosen device
  let sections = [];         // sections of the chosen file
  const chosenSections = new Set();
  let running = null;        // { id } of the restore being followed
  let canModify = true;

  const target = () => document.querySelector('input[name="restore-target"]:checked').value;
  const mode = () => document.querySelector('input[name="restore-mode"]:checked').value;
  const present = (path) => !!path && path !== 'NULL';
  const chosenBackup = () => backups.find((b) => String(b.id) === backupSelect.value) || null;
  const fileOf = (backup) => (backup ? (target() === 'startup' ? backup.startupConfigFile : backup.runningConfigFile) : '');

  function updateButtons() {
    const backup = chosenBackup();
    const hasFile = present(fileOf(backup));
    let ready = !!backup && (mode() === 'custom' ? customText.value.trim() !== '' : hasFile);
    if (mode() === 'sections') ready = ready && chosenSections.size > 0;
    const busy = running !== null;
    compareButton.disabled = !backup || !hasFile || busy;
    restoreButton.disabled = !canModify || !ready || busy;
    restoreButton.title = canModify ? '' : 'Your role may only read';
    downloadLink.hidden = !hasFile;
    if (hasFile) downloadLink.href = '/api/download-backup?file=' + encodeURIComponent(fileOf(backup));
  }

  function fillDevices() {
    const devices = (window.BackupOperations && window.BackupOperations.devices) || [];
    const keep = deviceSelect.value;
    deviceSelect.replaceChildren(el('option', { value: '' }, 'Choose a device…'),
      ...devices.slice().sort((a, b) => a.name.localeCompare(b.name)).map((d) => el('option', { value: String(d.id) }, d.name + ' (' + d.ip + ')')));
    deviceSelect.value = keep;
  }

  async function loadBackups() {
    backups = [];
    sections = [];
    chosenSections.clear();
    compareResult.hidden = true;
    Dom.clearError(errorBox);
    const id = Number(deviceSelect.value);
    const device = window.BackupOperations.deviceById(id);
    backupSelect.disabled = true;
    backupSelect.replaceChildren(el('option', { value: '' }, device ? 'Loading…' : 'Choose a device first'));
    if (!device) { updateButtons(); return; }
    try {
      const reply = await Api.get('/api/backup-history?days=3650&pageSize=200&device=' + encodeURIComponent(device.name));
      backups = (reply.backups || []).filter((b) => b.deviceId === id && (present(b.runningConfigFile) || present(b.startupConfigFile)));
    } catch (err) {
      Dom.showError(errorBox, err.status === 404
        ? 'The stored backups cannot be listed: the backup history is not available on this server.'
        : 'The stored backups could not be read: ' + Dom.messageOf(err));
    }
    backupSelect.replaceChildren(...(backups.length
      ? backups.map((b) => el('option', { value: String(b.id) },
        b.timestamp + ' · ' + b.backupType + (b.hasChanges ? ' · changed' : '') + (b.status === 'SUCCESS' ? '' : ' · ' + b.status)))
      : [el('option', { value: '' }, 'No stored backup')]));
    backupSelect.disabled = backups.length === 0;
    await backupChanged();
  }

  async function backupChanged() {
    sections = [];
    chosenSections.clear();
    compareResult.hidden = true;
    if (mode() === 'sections') await loadSections();
    updateButtons();
  }

  async function loadSections() {
    renderSections();
    const path = fileOf(chosenBackup());
    if (!present(path)) return;
    try {
      const response = await fetch('/api/download-backup?file=' + encodeURIComponent(path), { credentials: 'same-origin', cache: 'no-store' });
      const text = await response.text();
      if (!response.ok) throw new Error(text || 'HTTP ' + response.status);
      sections = window.RestoreSections.parse(text);
    } catch (err) {
      Dom.showError(errorBox, 'The stored file could not be read: ' + Dom.messageOf(err));
    }
    renderSections();
  }

  function renderSections() {
    const words = sectionFilter.value.toLowerCase().split(/\s+/).filter(Boolean);
    const names = [];
    for (const s of sections) if (!names.includes(s.name)) names.push(s.name);
    const shown = names.filter((n) => words.every((w) => n.toLowerCase().includes(w)));
    sectionList.replaceChildren(...(shown.length ? shown.map((name) => {
      const parts = sections.filter((s) => s.name === name);
      const lines = parts.reduce((n, s) => n + s.lines.length, 0);
      const box = el('input', { type: 'checkbox', value: name, checked: chosenSections.has(name) });
      box.addEventListener('change', () => {
        if (box.checked) chosenSections.add(name); else chosenSections.delete(name);
        sectionCount.textContent = chosenSections.size + ' of ' + names.length + ' chosen';
        updateButtons();
      });
      const preview = parts.map((s) => s.lines.join('\n')).join('\n!\n');
      return el('label', { dataset: { name }, title: preview }, box, el('span', { className: 'mono' }, name),
        el('span', { className: 'muted small' }, lines + (lines === 1 ? ' line' : ' lines')));
    }) : [el('div', { className: 'muted' }, sections.length ? 'No section matches the filter.' : 'No sections (choose a stored backup with a file for this target).')]));
    sectionCount.textContent = chosenSections.size + ' of ' + names.length + ' chosen';
  }

  async function modeChanged() {
    sectionsBox.hidden = mode() !== 'sections';
    customBox.hidden = mode() !== 'custom';
    if (mode() === 'sections' && sections.length === 0) await loadSections();
    updateButtons();
  }

  // ---- compare -----------------------------------------------------------------------------

  // Lines compared as the server's normalisation compares them: blank-trimmed, and without
  // the lines that change on every save (header, time stamps), which are shown greyed.
  const isVolatile = window.RestoreSections.isVolatile;
  const trim = (line) => line.replace(/^[ \t\n\v\f\r]+|[ \t\n\v\f\r]+$/g, '');

  function markedText(pre, text, otherSet, kind) {
    pre.replaceChildren();
    for (const line of String(text).split('\n')) {
      const key = trim(line);
      if (key && isVolatile(line)) pre.append(el('span', { className: 'volatile', title: 'Changes on every save; not compared' }, line));
      else if (key && !otherSet.has(key)) pre.append(el('span', { className: 'only ' + kind }, line));
      else pre.append(line + '\n');
    }
  }

  function keySet(text) {
    return new Set(String(text).split('\n').filter((l) => !isVolatile(l)).map(trim).filter(Boolean));
  }

  function countOnly(set, otherSet) {
    let n = 0;
    for (const key of set) if (!otherSet.has(key)) n += 1;
    return n;
  }

  // A restore changes the device: a comparison still shown no longer tells how it stands.
  function markComparisonStale(when) {
    if (compareResult.hidden) return;
    compareResult.classList.add('stale');
    $('compare-stale').textContent = 'Out of date: a restore finished at ' + when
      + ' and may have changed the device. Compare again to see how it stands now.';
    $('compare-stale').hidden = false;
    document.body.dataset.compareState = 'stale';
  }

  compareButton.addEventListener('click', async () => {
    const backup = chosenBackup();
    compareResult.hidden = true;
    const reply = await Dom.run(compareButton, errorBox, () => Api.post('/api/restore/compare', {
      device_id: Number(deviceSelect.value), backup_id: backup.id, config_type: target(),
    }));
    updateButtons();
    if (!reply) return;
    const backupKeys = keySet(reply.backup_config);
    const currentKeys = keySet(reply.current_config);
    const s = { added: countOnly(backupKeys, currentKeys), removed: countOnly(currentKeys, backupKeys) };
    s.total = s.added + s.removed;
    $('compare-summary').replaceChildren(
      s.total === 0
        ? el('span', { className: 'badge badge-ok' }, 'identical')
        : el('span', { className: 'badge badge-warn' }, s.total + ' differing ' + (s.total === 1 ? 'line' : 'lines')),
      ' ', s.added + ' line(s) only in the backup (a restore adds them), ' + s.removed + ' line(s) only on ' + reply.deviceName + ' now.',
      el('span', { className: 'muted small' }, ' Header lines and time stamps that change on every save are not compared.'));
    markedText($('compare-backup'), reply.backup_config, currentKeys, 'add');
    markedText($('compare-current'), reply.current_config, backupKeys, 'remove');
    compareResult.classList.remove('stale');
    $('compare-stale').hidden = true;
    compareResult.hidden = false;
    document.body.dataset.compareState = 'done';
  });

  // ---- restore -----------------------------------------------------------------------------

  function describeRequest() {
    const device = window.BackupOperations.deviceById(Number(deviceSelect.value));
    const backup = chosenBackup();
    const what = mode() === 'full' ? 'the whole stored configuration'
      : mode() === 'sections' ? chosenSections.size + ' section(s) (' + [...chosenSections].join(', ') + ')'
        : customText.value.trim().split('\n').length + ' typed line(s)';
    // Typed lines come from the user, not from the stored backup.
    const source = mode() === 'custom' ? '' : ' from the backup of ' + backup.timestamp;
    return 'Send ' + what + source + ' to the ' + target() + ' configuration of ' + device.name + ' (' + device.ip + ')?';
  }

  restoreButton.addEventListener('click', () => {
    Dom.clearError(dialogError);
    question.textContent = describeRequest();
    dialog.showModal();
    $('restore-cancel').focus();
  });
  $('restore-cancel').addEventListener('click', () => dialog.close());

  $('restore-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const body = { device_id: Number(deviceSelect.value), backup_id: chosenBackup().id, restore_target: target() };
    if (mode() === 'sections') { body.smart_restore = true; body.selected_sections = [...chosenSections]; }
    if (mode() === 'custom') body.custom_commands = customText.value;
    const reply = await Dom.run(confirmButton, dialogError, () => Api.post('/api/restore/execute', body));
    if (!reply) return;
    dialog.close();
    follow(reply.session_id);
  });

  function showProgress(p) {
    const status = p.status || 'initializing';
    bar.style.width = (status === 'failed' ? 100 : Math.max(0, Math.min(100, Number(p.progress) || 0))) + '%';
    bar.className = 'progress-bar' + (status === 'completed' ? ' ok' : status === 'failed' ? ' error' : '');
    stateBadge.textContent = status;
    stateBadge.className = 'badge ' + ({ completed: 'badge-ok', failed: 'badge-error' }[status] || 'badge-info');
    messageLine.textContent = p.message || '';
    messageLine.className = 'small' + (status === 'failed' ? ' status-error' : '');
  }

  function follow(sessionId) {
    running = { id: sessionId };
    progressBox.hidden = false;
    document.body.dataset.restoreState = 'running';
    showProgress({ status: 'initializing', progress: 0, message: 'Restore initiated' });
    updateButtons();
    const ended = (p) => p.status === 'completed' || p.status === 'failed';
    Widgets.pollProgress({
      interval: POLL_MS,
      read: () => Api.get('/api/restore/progress/' + encodeURIComponent(sessionId)),
      show(p) {
        showProgress(p);
        if (!ended(p)) return;
        running = null;
        document.body.dataset.restoreState = p.status;
        markComparisonStale(new Date().toLocaleTimeString());
        Dom.toast(p.status === 'completed' ? p.message : 'Restore failed', p.status === 'completed' ? 'ok' : 'error');
        updateButtons();
      },
      done: ended,
      failed: (err) => Dom.showError(errorBox, 'Restore progress could not be read: ' + Dom.messageOf(err)),
    });
  }

  // ---- wiring ------------------------------------------------------------------------------

  deviceSelect.addEventListener('change', loadBackups);
  backupSelect.addEventListener('change', backupChanged);
  for (const radio of document.querySelectorAll('input[name="restore-target"]')) radio.addEventListener('change', backupChanged);
  for (const radio of document.querySelectorAll('input[name="restore-mode"]')) radio.addEventListener('change', modeChanged);
  sectionFilter.addEventListener('input', renderSections);
  customText.addEventListener('input', updateButtons);
  // Brings the restore panel into view and keeps it there while the page above it is still
  // filling in (a backup run remembered by this tab is shown above and grows as its results
  // arrive), until the user scrolls, clicks or types, or a few seconds have passed.
  function keepInView(panel) {
    const STOP = ['wheel', 'keydown', 'pointerdown', 'touchstart'];
    const observer = new ResizeObserver(() => panel.scrollIntoView());
    const release = () => {
      observer.disconnect();
      clearTimeout(timer);
      for (const type of STOP) window.removeEventListener(type, release, true);
    };
    const timer = setTimeout(release, 10000);
    for (const type of STOP) window.addEventListener(type, release, true);
    observer.observe(document.body);
  }

  // A link from a device's history opens the page with ?device=<id>&backup=<id> chosen.
  let linked = new URLSearchParams(location.search);
  document.addEventListener('backup-devices-loaded', async () => {
    fillDevices();
    if (!linked) return;
    const device = linked.get('device');
    const backup = linked.get('backup');
    linked = null;
    if (!device || ![...deviceSelect.options].some((o) => o.value === device)) return;
    deviceSelect.value = device;
    await loadBackups();
    if (backup && backups.some((b) => String(b.id) === backup)) {
      backupSelect.value = backup;
      await backupChanged();
    }
    keepInView($('restore-panel'));
  });

  (async () => {
    canModify = await Api.mayModify();
    fillDevices();
    updateButtons();
  })();
})();
