/*
 * System backup: archives of the dashboard's own data (create, download, schedule a restore,
 * delete), export and import of the tables, of the syslog messages and of the stored
 * configuration files. Each
 * action shows the counts the server answered next to where the user acted. Buttons carry
 * the role they need (data-needs: session, operator, admin); the server decides all the
 * same, and a refusal appears where the user acted.
 */
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const RANK = { viewer: 0, operator: 1, admin: 2 };
  const NEEDS = { session: 0, operator: 1, admin: 2 };
  let role = 'viewer';

  // How each table travels: the export route, the file it saves, the body its import sends.
  const TABLES = {
    devices: {
      label: 'devices',
      exportUrl: '/api/network-devices-backup/export',
      importUrl: '/api/network-devices-backup/import',
      saved: (reply) => reply,
      exported: (reply) => `Exported ${reply.count} device(s)`,
      body: (doc) => ({ devices: doc.devices, wipe_first: $('wipe-first').checked }),
      imported: (r) => `Added ${r.added}, updated ${r.updated}, skipped ${r.skipped} (of ${r.total})`,
    },
    settings: {
      label: 'groups_profiles',
      exportUrl: '/api/system-settings-backup/export',
      importUrl: '/api/system-settings-backup/import',
      saved: (reply) => reply.settings,
      exported: (reply) => `Exported ${reply.counts.device_groups} group(s), ${reply.counts.backup_profiles} profile(s)`,
      body: (doc) => (doc && doc.settings ? doc.settings : doc),
      imported: (r) => `Imported ${r.imported.device_groups} group(s), ${r.imported.backup_profiles} profile(s)`,
    },
    users: {
      label: 'users',
      exportUrl: '/api/user-management-backup/export',
      importUrl: '/api/user-management-backup/import',
      saved: (reply) => reply,
      exported: (reply) => `Exported ${reply.count} user(s)`,
      body: (doc) => ({ users: doc ? doc.users : undefined }),
      imported: (r) => `Added ${r.imported}, updated ${r.updated}, skipped ${r.skipped}`,
    },
    mail: {
      label: 'mail_settings',
      exportUrl: '/api/email-config-backup/export',
      importUrl: '/api/email-config-backup/import',
      saved: (reply) => reply.settings,
      exported: (reply) => `Exported ${reply.count} setting(s)`,
      body: (doc) => (doc && doc.settings ? doc.settings : doc),
      imported: (r) => `Imported ${r.imported} setting(s)`,
    },
  };

  // ---- helpers ---------------------------------------------------------------------------

  function stamp() {
    const d = new Date();
    const p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}_${p(d.getHours())}-${p(d.getMinutes())}`;
  }

  function saveJson(name, value, compact) {
    const blob = new Blob([compact ? JSON.stringify(value) : JSON.stringify(value, null, 2)], { type: 'application/json' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.appendChild(link);
    link.click();
    setTimeout(() => { URL.revokeObjectURL(link.href); link.remove(); }, 1000);
  }

  function formatSize(bytes) {
    if (bytes < 1024) return `${bytes} B`;
    if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
    return `${(bytes / 1048576).toFixed(2)} MB`;
  }

  function formatTime(seconds) {
    return new Date(seconds * 1000).toLocaleString();
  }

  // Reads a chosen JSON file; resolves to the parsed document, or null when none was chosen
  // (the file dialog closed without a file fires "cancel", not "change").
  function chooseJson(input) {
    return new Promise((resolve, reject) => {
      input.value = '';
      input.oncancel = () => resolve(null);
      input.onchange = async () => {
        const file = input.files && input.files[0];
        if (!file) { resolve(null); return; }
        try {
          resolve(JSON.parse(await file.text()));
        } catch (e) {
          reject(new Error(`${file.name} is not a JSON file.`));
        }
      };
      input.click();
    });
  }

  // Asks with the page's dialog; resolves true on OK.
  function confirmAction(question, detail, okText, danger) {
    const dialog = $('confirm-dialog');
    $('confirm-question').textContent = question;
    $('confirm-detail').textContent = detail || '';
    const ok = $('confirm-ok');
    ok.textContent = okText;
    ok.className = danger ? 'btn-danger solid' : 'btn-primary';
    return new Promise((resolve) => {
      const done = (value) => {
        dialog.removeEventListener('close', onClose);
        resolve(value);
      };
      const onClose = () => done(dialog.returnValue === 'ok');
      dialog.returnValue = '';
      dialog.addEventListener('close', onClose);
      ok.value = 'ok';
      dialog.showModal();
      $('confirm-cancel').focus();
    });
  }
  $('confirm-cancel').addEventListener('click', () => $('confirm-dialog').close('cancel'));

  function showResult(element, text) {
    element.textContent = text;
    element.hidden = false;
  }

  // ---- roles -----------------------------------------------------------------------------

  function applyRole() {
    const rank = RANK[role] === undefined ? 0 : RANK[role];
    for (const control of document.querySelectorAll('[data-needs]')) {
      const allowed = rank >= NEEDS[control.dataset.needs];
      control.disabled = !allowed;
      control.title = allowed ? '' : (control.dataset.needs === 'admin' ? 'Administrators only' : 'Your role may only read');
    }
    const note = $('role-note');
    if (rank === 0) showResult(note, 'You can read and download here; importing and saving zips need an operator or administrator, and archives are made, restored and deleted by administrators.');
    else if (rank === 1) showResult(note, 'Archives, users, groups and profiles and the mail settings are handled by administrators.');
    else note.hidden = true;
  }

  // ---- archives --------------------------------------------------------------------------

  async function loadArchives() {
    const reply = await Api.get('/api/system-backup/list');
    const body = $('archive-table').tBodies[0];
    body.replaceChildren();
    const admin = role === 'admin';
    for (const archive of reply.backups) {
      const download = Dom.el('a', { href: '/api/system-backup/download?name=' + encodeURIComponent(archive.name),
        download: archive.name, className: 'btn-link', 'aria-label': 'Download ' + archive.name }, 'Download');
      const restore = Dom.el('button', { type: 'button', className: 'btn-small', disabled: !admin,
        'aria-label': 'Restore ' + archive.name + ' at the next start',
        title: admin ? 'Restore at the next start' : 'Administrators only', onclick: () => scheduleRestore(archive.name) }, 'Restore…');
      const remove = Dom.el('button', { type: 'button', className: 'btn-small btn-danger', disabled: !admin,
        'aria-label': 'Delete ' + archive.name,
        title: admin ? '' : 'Administrators only', onclick: () => deleteArchive(archive.name) }, 'Delete');
      body.appendChild(Dom.el('tr', { dataset: { name: archive.name } },
        Dom.el('td', null, Dom.el('div', { className: 'archive-name' }, archive.name),
          Dom.el('div', { className: 'muted small' }, `${formatTime(archive.created)} · ${formatSize(archive.size)}`)),
        Dom.el('td', { className: 'actions-cell' }, download, ' ', restore, ' ', remove)));
    }
    $('archive-empty').hidden = reply.backups.length > 0;
  }

  async function loadDataFiles() {
    const reply = await Api.get('/api/system-backup/databases');
    const body = $('data-file-table').tBodies[0];
    body.replaceChildren(...reply.databases.map((f) => Dom.el('tr', null,
      Dom.el('td', null, f.name), Dom.el('td', { className: 'num' }, formatSize(f.size)), Dom.el('td', null, formatTime(f.modified)))));
  }

  $('create-button').addEventListener('click', () => Dom.run($('create-button'), $('archive-error'), async () => {
    $('archive-result').hidden = true;
    const reply = await Api.post('/api/system-backup/create', {});
    showResult($('archive-result'), `${reply.message}: ${reply.backup_name}`);
    await loadArchives();
    await loadDataFiles();
  }));

  async function scheduleRestore(name) {
    const yes = await confirmAction(`Restore ${name} at the next start?`,
      'The dashboard replaces its databases and settings files with the archive\'s when it next starts. Everything changed since the archive was made is lost. Stop the syslog receiver and the backup scheduler before restarting.',
      'Schedule restore', true);
    if (!yes) return;
    await Dom.run(null, $('archive-error'), async () => {
      const reply = await Api.post('/api/system-backup/restore', { backup_name: name });
      showResult($('restore-note'), `${reply.message} (${reply.backup_name})`);
    });
  }

  async function deleteArchive(name) {
    const yes = await confirmAction(`Delete ${name}?`, 'The archive file is removed from the server.', 'Delete', true);
    if (!yes) return;
    await Dom.run(null, $('archive-error'), async () => {
      const reply = await Api.post('/api/system-backup/delete', { backup_name: name });
      showResult($('archive-result'), reply.message);
      await loadArchives();
    });
    // The deleted row's button had the keyboard; it goes on from the section's own button.
    if (!document.activeElement || document.activeElement === document.body) $('create-button').focus();
  }

  // ---- tables ----------------------------------------------------------------------------

  for (const row of document.querySelectorAll('#table-transfers tbody tr')) {
    const kind = TABLES[row.dataset.kind];
    const result = row.querySelector('.result');
    const exportButton = row.querySelector('[data-action="export"]');
    const importButton = row.querySelector('[data-action="import"]');
    const report = (text, failed) => {
      result.textContent = text;
      result.classList.toggle('error', !!failed);
    };
    exportButton.addEventListener('click', () => Dom.run(exportButton, null, async () => {
      try {
        const reply = await Api.post(kind.exportUrl, {});
        saveJson(`velmora_${kind.label}_${stamp()}.json`, kind.saved(reply));
        report(kind.exported(reply));
      } catch (err) {
        report(Dom.messageOf(err), true);
      }
    }));
    importButton.addEventListener('click', () => Dom.run(importButton, null, async () => {
      try {
        const doc = await chooseJson($('import-file'));
        if (doc === null) return;
        if (row.dataset.kind === 'devices' && $('wipe-first').checked) {
          const yes = await confirmAction('Replace every device?',
            'All devices are deleted and the file\'s devices added in their place. Nothing changes when a device in the file is incomplete.',
            'Replace devices', true);
          if (!yes) return;
        }
        const reply = await Api.post(kind.importUrl, kind.body(doc));
        report(kind.imported(reply));
      } catch (err) {
        report(Dom.messageOf(err), true);
      }
    }));
  }

  // ---- configuration files ---------------------------------------------------------------

  $('config-export').addEventListener('click', () => Dom.run($('config-export'), $('config-error'), async () => {
    $('config-result').hidden = true;
    const days = $('config-days').value;
    const reply = await Api.post('/api/config-files-backup/export', { days });
    saveJson(`velmora_config_files_${stamp()}.json`, { files: reply.files, count: reply.count,
      total_size: reply.total_size, exported_at: reply.exported_at });
    showResult($('config-result'), `Exported ${reply.count} file(s), ${formatSize(reply.total_size)}`);
  }));

  $('config-import').addEventListener('click', () => Dom.run($('config-import'), $('config-error'), async () => {
    $('config-result').hidden = true;
    const doc = await chooseJson($('config-file'));
    if (doc === null) return;
    const reply = await Api.post('/api/config-files-backup/import', { files: doc.files });
    let text = `Imported ${reply.imported}, skipped ${reply.skipped}, errors ${reply.errors} (${formatSize(reply.total_bytes)}) into ${reply.backup_directory}`;
    if (reply.error_details) text += ': ' + reply.error_details.join('; ');
    showResult($('config-result'), text);
  }));

  $('config-zip').addEventListener('click', () => Dom.run($('config-zip'), $('config-error'), async () => {
    $('config-result').hidden = true;
    const reply = await Api.post('/api/config-files-backup/export-to-path',
      { days: $('config-days').value, save_path: $('config-zip-name').value.trim() });
    showResult($('config-result'), `Saved ${reply.count} file(s), ${reply.filesize_mb} MB, at ${reply.filepath}`);
  }));

  // ---- syslog messages -------------------------------------------------------------------

  const SYSLOG = '/api/syslog-messages-backup';
  const SYSLOG_SINGLE_MAX = 500000;
  const SYSLOG_IMPORT_BATCH = 5000;

  function syslogRange() {
    if ($('syslog-range').value === 'all') return { range_type: 'all' };
    const start = $('syslog-start').value;
    const end = $('syslog-end').value;
    if (!start || !end) throw new Error('Choose the first and the last day.');
    if (start > end) throw new Error('The first day must not be after the last day.');
    return { range_type: 'custom', start_date: start, end_date: end };
  }

  function syslogProgress(text) {
    $('syslog-progress').textContent = text || '';
    $('syslog-progress').hidden = !text;
  }

  function syslogFileLabel(range) {
    return range.range_type === 'all' ? 'all' : `${range.start_date}_to_${range.end_date}`;
  }

  $('syslog-range').addEventListener('change', () => {
    $('syslog-days').hidden = $('syslog-range').value === 'all';
  });

  // Up to the single-answer limit the messages leave as one file; beyond it, one file per part.
  $('syslog-export').addEventListener('click', () => Dom.run($('syslog-export'), $('syslog-error'), async () => {
    $('syslog-result').hidden = true;
    const range = syslogRange();
    try {
      syslogProgress('Counting messages…');
      const info = await Api.post(SYSLOG + '/export-info', range);
      if (info.total_messages === 0) throw new Error('No messages found for the selected date range');
      const base = `velmora_syslog_${syslogFileLabel(range)}_${stamp()}`;
      if (info.total_messages <= SYSLOG_SINGLE_MAX) {
        syslogProgress(`Exporting ${info.total_messages} message(s)…`);
        const reply = await Api.post(SYSLOG + '/export', range);
        saveJson(`${base}.json`, { count: reply.count, messages: reply.messages, exported_at: reply.exported_at }, true);
        showResult($('syslog-result'), `Exported ${reply.count} message(s)`);
        return;
      }
      let count = 0;
      for (let part = 0; part < info.total_parts; part++) {
        syslogProgress(`Exporting part ${part + 1} of ${info.total_parts}…`);
        const reply = await Api.post(SYSLOG + '/export-part',
          { part_number: part, start_date: '', end_date: '', ...range });
        saveJson(`${base}_part_${part + 1}_of_${info.total_parts}.json`, { count: reply.message_count, messages: reply.messages }, true);
        count += reply.message_count;
      }
      showResult($('syslog-result'), `Exported ${count} message(s) in ${info.total_parts} files`);
    } finally {
      syslogProgress('');
    }
  }));

  // Accepts an export of this page (an object with "messages") or a part file of the zip (an
  // array); sends it in batches, each stored on its own, the last one signalling the receiver.
  $('syslog-import').addEventListener('click', () => Dom.run($('syslog-import'), $('syslog-error'), async () => {
    $('syslog-result').hidden = true;
    const doc = await chooseJson($('syslog-file'));
    if (doc === null) return;
    const messages = Array.isArray(doc) ? doc : (doc && doc.messages);
    if (!Array.isArray(messages)) throw new Error('The file holds no syslog messages.');
    if (messages.length === 0) throw new Error('No messages found in file');
    const total = Math.ceil(messages.length / SYSLOG_IMPORT_BATCH);
    let imported = 0;
    let skipped = 0;
    try {
      for (let batch = 0; batch < total; batch++) {
        syslogProgress(`Importing batch ${batch + 1} of ${total}…`);
        const reply = await Api.post(SYSLOG + '/import', { batch_index: batch, total_batches: total,
          messages: messages.slice(batch * SYSLOG_IMPORT_BATCH, (batch + 1) * SYSLOG_IMPORT_BATCH) });
        imported += reply.imported;
        skipped += reply.skipped;
      }
    } finally {
      syslogProgress('');
    }
    showResult($('syslog-result'), `Imported ${imported}, skipped ${skipped} (of ${messages.length})`);
  }));

  $('syslog-zip').addEventListener('click', () => Dom.run($('syslog-zip'), $('syslog-error'), async () => {
    $('syslog-result').hidden = true;
    const body = syslogRange();
    const name = $('syslog-zip-name').value.trim();
    if (name) body.save_path = name;
    try {
      syslogProgress('Writing the part files and the zip on the server…');
      const reply = await Api.post(SYSLOG + '/export-to-file', body);
      showResult($('syslog-result'), reply.zip_failed
        ? `${reply.message}: ${reply.total_messages} message(s) in ${reply.total_parts} part(s) at ${reply.folder_path}`
        : `Saved ${reply.total_messages} message(s) in ${reply.total_parts} part(s), ${reply.filesize_mb} MB, at ${reply.filepath}`);
    } finally {
      syslogProgress('');
    }
  }));

  // ---- start -----------------------------------------------------------------------------

  async function load() {
    Dom.clearError($('load-error'));
    try {
      const me = await Api.get('/api/users/current');
      role = me.role || 'viewer';
    } catch (e) {
      role = 'viewer';
    }
    applyRole();
    try {
      await Promise.all([loadArchives(), loadDataFiles()]);
    } catch (err) {
      Dom.showError($('load-error'), err);
    }
  }

  $('reload-button').addEventListener('click', () => Dom.run($('reload-button'), $('load-error'), load));
  load().finally(() => Dom.markReady());
})();
